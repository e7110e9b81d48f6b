#pragma once

namespace VLK {
namespace Fake {

// A private class and a private function of the fixture library: built with
// default visibility the library exports both.
class HiddenCounter {
public:
    int next();

private:
    int nCount_ = 0;
};

int hiddenTwice(int value);

} // namespace Fake
} // namespace VLK
