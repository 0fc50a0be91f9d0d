#include "runs/quote_name.h"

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
