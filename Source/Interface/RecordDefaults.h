#pragma once
// The engine's standard settings of the create records: what a source's or a
// player's constructor puts into its own copy before Init takes the host's.
#include "DoZevivArerAz.h"

VideoSourceParams DefaultVideoSourceParams();
VideoPlayerParams DefaultVideoPlayerParams();
