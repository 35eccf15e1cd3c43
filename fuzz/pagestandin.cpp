// A page in place of the one circlepack-view's build makes with Node.js: its
// slots in the same order, between fixed texts that each slot's escaping
// must keep apart (an escaped title or name holds no "<" or '"', the
// document's base64 data no "<"), so that the page harness can cut them out again.
#include "pagetemplate.h"

namespace circlepack::view {

std::span<const PagePart> pageparts() {
  static constexpr PagePart kParts[] = {
      {"<title>", PageSlot::kTitle},
      {"</title><a download=\"", PageSlot::kName},
      {"\"></a><script>", PageSlot::kData},
      {"</script>\n", PageSlot::kNone},
  };
  return kParts;
}

}  // namespace circlepack::view
