#include "runs/output/quote_name.h"

#include <cstdint>

namespace {

// The letter of a byte's C escape ('a' for \a), or 0 when it has none and is written in octal.
char escape_letter(unsigned char byte) {
    switch (byte) {
        case '\a':
            return 'a';
        case '\b':
            return 'b';
        case '\t':
            return 't';
        case '\n':
            return 'n';
        case '\v':
            return 'v';
        case '\f':
            return 'f';
        case '\r':
            return 'r';
        case '"':
            return '"';
        case '\\':
            return '\\';
        default:
            return 0;
    }
}

// A byte that git writes escaped: a control character, a double quote, a backslash or a byte
// outside ASCII.
bool must_escape(unsigned char byte) {
    return byte < 0x20 || byte == 0x7f || byte == '"' || byte == '\\' || byte >= 0x80;
}

bool holds_escaped_byte(std::string_view name) {
    for (char byte : name) {
        if (must_escape(static_cast<unsigned char>(byte))) {
            return true;
        }
    }
    return false;
}

// `name` in double quotes, every byte that must be escaped written as its escape.
std::string in_quotes(std::string_view name) {
    std::string out = "\"";
    for (char byte : name) {
        unsigned char value = static_cast<unsigned char>(byte);
        if (!must_escape(value)) {
            out += byte;
        } else if (char letter = escape_letter(value)) {
            out += '\\';
            out += letter;
        } else {
            out += '\\';
            out += static_cast<char>('0' + (value >> 6));
            out += static_cast<char>('0' + ((value >> 3) & 7));
            out += static_cast<char>('0' + (value & 7));
        }
    }
    out += '"';
    return out;
}

// NAME of a diff header line. patch drops the spaces at the start and the end of an unquoted
// name and ends it at the first space unless a tab follows it; git apply reads a tab as the
// name's end too. Both read the quoted form of every name.
std::string header_name(std::string_view name) {
    if (holds_escaped_byte(name) || name.starts_with(' ') || name.ends_with(' ')) {
        return in_quotes(name);
    }
    if (name.find(' ') != std::string_view::npos) {
        return std::string(name) + "\t";
    }
    return std::string(name);
}

}  // namespace

std::string quoted_name(std::string_view name) {
    return holds_escaped_byte(name) ? in_quotes(name) : std::string(name);
}

namespace {

// The length of the valid UTF-8 sequence at the start of `text` that encodes no control
// character, or 0 when it is a control character or no valid UTF-8.
std::size_t safe_sequence(std::string_view text) {
    const auto byte = [&text](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) {
        return lead < 0x20 || lead == 0x7f ? 0 : 1;
    }
    std::size_t length = 0;
    std::uint32_t code = 0;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
        code = lead & 0x1f;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        code = lead & 0x0f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        code = lead & 0x07;
    } else {
        return 0;  // a continuation byte, an overlong lead or past U+10FFFF
    }
    if (text.size() < length) {
        return 0;
    }
    for (std::size_t at = 1; at < length; ++at) {
        if ((byte(at) & 0xc0) != 0x80) {
            return 0;
        }
        code = (code << 6) | (byte(at) & 0x3f);
    }
    const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    const bool control = code >= 0x80 && code <= 0x9f;
    const bool surrogate = code >= 0xd800 && code <= 0xdfff;
    if (code < least[length] || control || surrogate || code > 0x10ffff) {
        return 0;
    }
    return length;
}

}  // namespace

bool terminal_safe(std::string_view text) {
    while (!text.empty()) {
        const std::size_t length = safe_sequence(text);
        if (length == 0) {
            return false;
        }
        text.remove_prefix(length);
    }
    return true;
}

std::string message_name(std::string_view name) {
    return terminal_safe(name) ? std::string(name) : in_quotes(name);
}

std::string message_quote(std::string_view text) {
    return terminal_safe(text) ? "'" + std::string(text) + "'" : in_quotes(text);
}

std::string message_text(std::string_view text) {
    std::string out;
    while (!text.empty()) {
        std::size_t length = safe_sequence(text);
        if (length > 0) {
            out.append(text.substr(0, length));
            text.remove_prefix(length);
            continue;
        }
        const unsigned char value = static_cast<unsigned char>(text.front());
        out += '\\';
        if (char letter = escape_letter(value); letter != 0 && letter != '"' && letter != '\\') {
            out += letter;
        } else {
            out += static_cast<char>('0' + (value >> 6));
            out += static_cast<char>('0' + ((value >> 3) & 7));
            out += static_cast<char>('0' + (value & 7));
        }
        text.remove_prefix(1);
    }
    return out;
}

std::string check_entry(std::string_view name, bool nul_ended) {
    return nul_ended ? std::string(name) + '\0' : quoted_name(name) + '\n';
}

std::string diff_header(std::string_view name) {
    const std::string carried = header_name(name);
    return "--- " + carried + "\n+++ " + carried + "\n";
}

namespace {

// The byte a C escape letter stands for, or -1 for a letter that is no escape.
int escaped_byte(char letter) {
    for (int byte = 1; letter != '\0' && byte < 0x80; ++byte) {
        if (escape_letter(static_cast<unsigned char>(byte)) == letter) {
            return byte;
        }
    }
    return -1;
}

bool is_octal(char c) {
    return c >= '0' && c <= '7';
}

}  // namespace

bool unquoted_name(std::string_view text, std::string* name) {
    name->clear();
    if (text.empty() || text.front() != '"') {
        *name = text.substr(0, text.find('\t'));
        return !name->empty();
    }
    for (std::size_t at = 1; at < text.size(); ++at) {
        char c = text[at];
        if (c == '"') {
            return true;
        }
        if (c != '\\') {
            *name += c;
        } else if (at + 3 < text.size() && is_octal(text[at + 1]) && is_octal(text[at + 2]) &&
                   is_octal(text[at + 3])) {
            int value = (text[at + 1] - '0') * 64 + (text[at + 2] - '0') * 8 + (text[at + 3] - '0');
            if (value > 255) {
                return false;
            }
            *name += static_cast<char>(value);
            at += 3;
        } else if (at + 1 < text.size() && escaped_byte(text[at + 1]) >= 0) {
            *name += static_cast<char>(escaped_byte(text[at + 1]));
            at += 1;
        } else {
            return false;
        }
    }
    return false;  // no closing quote
}
