// The accessibility seam on Linux: AT-SPI2 through libatspi.
//
// "Trusted" means the session bus answers, the accessibility bus is running
// and toolkit accessibility is switched on (org.a11y.Status IsEnabled), the
// state in which browsers expose their pages. Applications are those
// registered on the accessibility bus; roles are mapped to the names the
// capture code uses: a web document is "AXWebArea", an image "AXImage", a
// run of page text (a static object that is not itself an HTML element)
// "AXStaticText", an entry "AXTextField" ("AXTextArea" when multi-line), an
// editable focusable container "AXTextArea"; other roles keep AT-SPI's role
// name. A web area's address is its document's "URI" (or "DocURL"); the class
// list is the "class" object attribute.
//
// libatspi is not thread-safe: every call here holds one process-wide lock,
// so objects on different threads take turns on the bus.
#pragma once

#include <memory>

#include "platform/accessibility/accessibility.h"

namespace vorn::platform {

std::unique_ptr<Accessibility> make_atspi_accessibility();

}  // namespace vorn::platform
