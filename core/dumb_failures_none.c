/* For a DUMB without our patches, which plays on whatever it couldn't allocate and
 * never tells. */

struct DUMB_IT_SIGRENDERER;

int dumb_it_sr_out_of_memory(struct DUMB_IT_SIGRENDERER *sr)
{
	(void)sr;
	return 0;
}
