/* For a DUMB without our patches, which plays on whatever it couldn't allocate and
 * never tells. */

struct DUMB_IT_SIGRENDERER;
struct DUMB_IT_SIGDATA;

int dumb_it_sr_out_of_memory(struct DUMB_IT_SIGRENDERER *sr)
{
	(void)sr;
	return 0;
}

/* Such a DUMB plays a song through for as long as it takes. */
void dumb_it_sr_limit_work(struct DUMB_IT_SIGRENDERER *sr)
{
	(void)sr;
}

int dumb_it_sr_work_limit_reached(struct DUMB_IT_SIGRENDERER *sr)
{
	(void)sr;
	return 0;
}

/* Such a DUMB stops only at three hours, which the length itself tells. */
int dumb_it_sd_runthrough_cut_short(struct DUMB_IT_SIGDATA *sigdata)
{
	(void)sigdata;
	return 0;
}
