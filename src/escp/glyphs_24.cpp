// The letters of a 24-pin head: misc-fixed 10x20 for draft and 12x24 for
// letter quality, a row for each pin 1/180 inch apart, every row of the
// font struck, read once as the 9-pin shapes are.
#include "escp/glyphs.hpp"

namespace galvinor::escp {

const Glyphs& Glyphs::shared_24_pin() {
    static const Glyphs glyphs({"/usr/share/fonts/X11/misc/10x20.pcf.gz", 10, 20, 0, 20, 0},
                               {"/usr/share/fonts/X11/misc/12x24.pcf.gz", 12, 24, 0, 24, 0});
    return glyphs;
}

}  // namespace galvinor::escp
