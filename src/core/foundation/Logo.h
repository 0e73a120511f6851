#pragma once

#include <string_view>

namespace velmora::Logo {

// The wordmark "velmora" as path data for SvgPath: closed subpaths of
// absolute M, L, H, V, Q and Z only, numbers separated by blanks. Counters
// wind against their letters, so either fill rule draws them as holes.
inline constexpr std::string_view letters =
    "M 0 40 H 18 L 40 116 L 62 40 H 80 L 49 140 H 31 Z "
    "M 92 90 Q 92 40 137 40 Q 182 40 182 90 V 98 H 108 Q 108 124 137 124 Q 159 124 171 112 L 181 124 Q 165 "
    "140 137 140 Q 92 140 92 90 Z "
    "M 108 82 H 166 Q 166 56 137 56 Q 108 56 108 82 Z "
    "M 194 0 H 210 V 140 H 194 Z "
    "M 222 40 H 238 V 52 Q 248 40 262 40 Q 276 40 282 54 Q 292 40 308 40 Q 330 40 330 66 V 140 H 314 V 68 Q "
    "314 56 304 56 Q 290 56 290 72 V 140 H 274 V 68 Q 274 56 262 56 Q 238 56 238 76 V 140 H 222 Z "
    "M 387 40 Q 432 40 432 90 Q 432 140 387 140 Q 342 140 342 90 Q 342 40 387 40 Z "
    "M 387 56 Q 358 56 358 90 Q 358 124 387 124 Q 416 124 416 90 Q 416 56 387 56 Z "
    "M 444 40 H 460 V 56 Q 472 40 496 40 V 56 Q 460 56 460 84 V 140 H 444 Z "
    "M 582 40 H 598 V 140 H 582 V 128 Q 571 140 553 140 Q 508 140 508 90 Q 508 40 553 40 Q 571 40 582 52 Z "
    "M 553 56 Q 524 56 524 90 Q 524 124 553 124 Q 582 124 582 90 Q 582 56 553 56 Z";

struct Bounds {
  double x;
  double y;
  double width;
  double height;
};

// The box the outline occupies, in the outline's own coordinates.
inline constexpr Bounds bounds{0, 0, 598, 140};

} // namespace velmora::Logo
