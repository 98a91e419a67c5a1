/* For a DUMB without our patches, which has no readers for tags alone: the quick
 * readers stand in, patterns and all. */

#include <dumb.h>

DUH *dumb_read_it_tags(DUMBFILE *f) { return dumb_read_it_quick(f); }
DUH *dumb_read_xm_tags(DUMBFILE *f) { return dumb_read_xm_quick(f); }
DUH *dumb_read_s3m_tags(DUMBFILE *f) { return dumb_read_s3m_quick(f); }
DUH *dumb_read_mod_tags(DUMBFILE *f) { return dumb_read_mod_quick(f); }
