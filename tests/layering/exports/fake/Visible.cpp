/*
 * Visible::value() takes the first count of a fresh HiddenCounter, 1, and doubles it to 2.
 */
#include "fake/Visible.h"

#include "fake/internal/Hidden.h"

namespace VLK {
namespace Fake {

int HiddenCounter::next()
{
    return ++nCount_;
}

int hiddenTwice(int value)
{
    return 2 * value;
}

int Visible::value() const
{
    HiddenCounter counter;
    return hiddenTwice(counter.next());
}

} // namespace Fake
} // namespace VLK
