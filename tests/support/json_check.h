// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A strict check that a text is one JSON value (RFC 8259), for the production
// log's lines; no values are built, only the grammar is followed.

#include <cctype>
#include <string>

namespace vendrix::testing {

class JsonCheck {
public:
    explicit JsonCheck(const std::string& text) : s_(text) {}

    bool wholeValue()
    {
        skipBlanks();
        if (!value())
            return false;
        skipBlanks();
        return i_ == s_.size();
    }

private:
    bool value()
    {
        if (i_ >= s_.size())
            return false;
        switch (s_[i_]) {
        case '{': return object();
        case '[': return array();
        case '"': return string();
        case 't': return word("true");
        case 'f': return word("false");
        case 'n': return word("null");
        default: return number();
        }
    }
    bool object()
    {
        ++i_;
        skipBlanks();
        if (peek('}'))
            return ++i_, true;
        while (true) {
            skipBlanks();
            if (!string())
                return false;
            skipBlanks();
            if (!take(':'))
                return false;
            skipBlanks();
            if (!value())
                return false;
            skipBlanks();
            if (take('}'))
                return true;
            if (!take(','))
                return false;
        }
    }
    bool array()
    {
        ++i_;
        skipBlanks();
        if (peek(']'))
            return ++i_, true;
        while (true) {
            skipBlanks();
            if (!value())
                return false;
            skipBlanks();
            if (take(']'))
                return true;
            if (!take(','))
                return false;
        }
    }
    bool string()
    {
        if (!take('"'))
            return false;
        while (i_ < s_.size()) {
            const unsigned char c = static_cast<unsigned char>(s_[i_++]);
            if (c == '"')
                return true;
            if (c < 0x20)
                return false;
            if (c == '\\') {
                if (i_ >= s_.size())
                    return false;
                const char e = s_[i_++];
                if (e == 'u') {
                    for (int k = 0; k < 4; ++k)
                        if (i_ >= s_.size() || !std::isxdigit(static_cast<unsigned char>(s_[i_++])))
                            return false;
                } else if (std::string("\"\\/bfnrt").find(e) == std::string::npos) {
                    return false;
                }
            }
        }
        return false;
    }
    bool number()
    {
        const size_t start = i_;
        take('-');
        if (!digits())
            return false;
        if (s_[start + (s_[start] == '-')] == '0' && i_ - start > 1u + (s_[start] == '-'))
            return false; // no leading zeros
        if (take('.') && !digits())
            return false;
        if ((peek('e') || peek('E')) && (++i_, take('+') || take('-'), !digits()))
            return false;
        return true;
    }
    bool digits()
    {
        const size_t start = i_;
        while (i_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_])))
            ++i_;
        return i_ > start;
    }
    bool word(const char* w)
    {
        const std::string text(w);
        if (s_.compare(i_, text.size(), text) != 0)
            return false;
        i_ += text.size();
        return true;
    }
    bool peek(char c) const { return i_ < s_.size() && s_[i_] == c; }
    bool take(char c) { return peek(c) ? (++i_, true) : false; }
    void skipBlanks()
    {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r'))
            ++i_;
    }

    const std::string& s_;
    size_t i_ = 0;
};

inline bool IsJsonValue(const std::string& text) { return JsonCheck(text).wholeValue(); }

} // namespace vendrix::testing
