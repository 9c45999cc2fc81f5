// Passing over the scalar on top: the child-by-child path's step for a
// value the caller did not read.
#include "pass/pass_value.h"

#include "numbers/scalar_ends.h"
#include "strings/string_values.h"

namespace tarn::scan {

// The scalar on top, left unread, stepped over and popped; any other entry
// ends the document.
void pass_value(Record *d)
{
    switch (*d->top) {
    case '0': case 'F': case 'T':
        skip_literal(d);
        break;
    case 'N':
        skip_number(d);
        break;
    case 'S':
        if (!skip_string_rest(d))
            d->top = nullptr;  // the window can never hold more of it
        break;
    default:
        d->top = nullptr;
        break;
    }
}

} // namespace tarn::scan
