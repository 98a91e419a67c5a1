#pragma once
// What our DUMB adds for reading a module's tags alone: the quick readers' checks and
// refusals, without the pattern entries (up to 7 bytes for each byte of pattern data),
// which a title read never looks at. A build on another DUMB (the system's, or
// unmodified DUMB's for the bench) links dumb_tag_readers_none.c instead, whose readers
// are the quick ones.

#include <dumb.h>

extern "C" {
// As dumb_read_it_quick() and its kin, but every pattern is kept as its rows alone: the
// module gives its tags, and is never to be played.
DUH* dumb_read_it_tags(DUMBFILE* f);
DUH* dumb_read_xm_tags(DUMBFILE* f);
DUH* dumb_read_s3m_tags(DUMBFILE* f);
DUH* dumb_read_mod_tags(DUMBFILE* f);
}
