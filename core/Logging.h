#pragma once

#include "core/CoreExport.h"

#include <ostream>
#include <streambuf>
#include <string>

namespace VLK {
namespace Logging {

// Writes characters to a destination buffer and opens every new line with the
// indentation (that many spaces). A line is opened lazily, when its first
// character arrives, so a text that ends with "\n" leaves no trailing spaces.
class VLK_CORE_API LoggingInserter {
public:
    LoggingInserter() = default;

    void setIndent(int indent) { nIndent_ = indent < 0 ? 0 : indent; }
    int indent() const { return nIndent_; }

    // Returns the character written, or EOF when the destination refused it.
    int operator()(std::streambuf& destination, int character);

private:
    int nIndent_ = 0;
    bool bAtLineStart_ = true;
};

// Stream buffer that hands every character, together with the destination
// buffer, to an inserter. An end-of-file character synchronises the destination
// instead; without a destination every write reports end-of-file.
template <class Inserter> class FilteringStreamBuf : public std::streambuf {
public:
    explicit FilteringStreamBuf(std::streambuf* destination)
        : pDestination_(destination)
    {
    }

    Inserter& inserter() { return oInserter_; }
    std::streambuf* destination() const { return pDestination_; }

protected:
    int_type overflow(int_type character) override
    {
        if (pDestination_ == nullptr)
            return traits_type::eof();
        if (traits_type::eq_int_type(character, traits_type::eof()))
            return pDestination_->pubsync() == -1 ? traits_type::eof() : traits_type::not_eof(character);
        return oInserter_(*pDestination_, character);
    }

    int sync() override { return pDestination_ == nullptr ? -1 : pDestination_->pubsync(); }

private:
    std::streambuf* pDestination_;
    Inserter oInserter_;
};

// Output stream over a FilteringStreamBuf; it does not own the destination.
template <class Inserter> class FilteringOStream : public std::ostream {
public:
    explicit FilteringOStream(std::streambuf* destination)
        : std::ostream(nullptr)
        , oBuffer_(destination)
    {
        rdbuf(&oBuffer_);
    }
    ~FilteringOStream() override { flush(); }

    FilteringOStream(const FilteringOStream&) = delete;
    FilteringOStream& operator=(const FilteringOStream&) = delete;

    Inserter& inserter() { return oBuffer_.inserter(); }

private:
    FilteringStreamBuf<Inserter> oBuffer_;
};

} // namespace Logging
} // namespace VLK
