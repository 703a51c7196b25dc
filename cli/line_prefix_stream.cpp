// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/line_prefix_stream.h"

namespace vendrix::cli {

void SharedLineWriter::write(const std::string& lines)
{
    std::lock_guard lock(mutex_);
    out_ << lines;
    out_.flush();
}

LinePrefixBuffer::~LinePrefixBuffer()
{
    // A last line without its end still belongs to this bridge.
    if (!line_.empty())
        writer_.write(prefix_ + line_ + "\n");
}

void LinePrefixBuffer::put(char c)
{
    line_ += c;
    if (c != '\n')
        return;
    writer_.write(prefix_ + line_);
    line_.clear();
}

LinePrefixBuffer::int_type LinePrefixBuffer::overflow(int_type ch)
{
    if (!traits_type::eq_int_type(ch, traits_type::eof()))
        put(traits_type::to_char_type(ch));
    return traits_type::not_eof(ch);
}

std::streamsize LinePrefixBuffer::xsputn(const char* text, std::streamsize count)
{
    for (std::streamsize i = 0; i < count; ++i)
        put(text[i]);
    return count;
}

} // namespace vendrix::cli
