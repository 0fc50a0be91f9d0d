// The block lexer against the four masking passes run one after the other: every kind of block
// lexer this processor has must give the same analysed text, braces and open literal and comment
// on lines built to put every awkward pair of characters across the edge between two blocks, and
// on random lines of the characters the passes look at.
#include "indenter/plain/lexer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "indenter/plain/indenter.h"

namespace {

const lexer_isa every_isa[] = {lexer_isa::portable, lexer_isa::sse2, lexer_isa::avx2};

// Masks `line` (a cleaned line: it ends in its only newline) from the flags given, with the
// plain passes and with the block lexer of `isa`, and gives a description of the first
// difference, or an empty string.
std::string compare(const std::string& line, bool in_string, bool in_comment, lexer_isa isa) {
    std::vector<char> plain(line.begin(), line.end());
    plain.push_back('\0');
    std::vector<char> blocks = plain;
    indenter_state plain_state;
    plain_state.in_string = in_string;
    plain_state.in_comment = in_comment;
    indenter_state block_state = plain_state;
    masked_line expected = mask_line_reference(&plain_state, plain.data());
    masked_line got = mask_line_blocks(&block_state, blocks.data(), line.size(), isa);
    if (std::string(blocks.data()) != std::string(plain.data())) {
        return "analysed text \"" + std::string(blocks.data()) + "\", expected \"" +
               std::string(plain.data()) + "\"";
    }
    if (got.analysed_length != expected.analysed_length || got.opening != expected.opening ||
        got.closing != expected.closing) {
        return "length or braces differ";
    }
    if (block_state.in_string != plain_state.in_string ||
        block_state.in_comment != plain_state.in_comment) {
        return "open literal or comment differs";
    }
    return "";
}

// Every pair of characters a pass looks at together, with what it makes of them.
const char* const pieces[] = {"\\\"", "\"",    "\"x\"", "/*", "*/", "/*/", "//", "'{'",
                              "'}'",  "'{'}'", "*",     "/",  "\\", "{",   "}",  "\"\\\\\""};

TEST(Lexer, PiecesAcrossEveryBlockEdge) {
    for (lexer_isa isa : every_isa) {
        if (!lexer_isa_available(isa)) {
            continue;
        }
        for (const char* piece : pieces) {
            for (const char* other : pieces) {
                for (std::size_t at = 56; at <= 136; ++at) {
                    // The piece starts at column `at`, the other 5 columns after it; the line
                    // ends with a backslash when `at` is odd, to continue an open literal.
                    std::string line(at, 'a');
                    line += piece;
                    line += "{ } ";
                    line += other;
                    line += " x";
                    line += at % 2 == 1 ? "\\\n" : "\n";
                    for (int flags = 0; flags < 4; ++flags) {
                        std::string failure = compare(line, flags & 1, flags & 2, isa);
                        ASSERT_EQ(failure, "") << "line \"" << line << "\", flags " << flags
                                               << ", lexer " << static_cast<int>(isa);
                    }
                }
            }
        }
    }
}

TEST(Lexer, EveryPieceAtEveryColumnOfShortLines) {
    // Lines of one block are read where they lie, in pieces of 8, 16 or 32 characters whose
    // last ends at the line's end, or a character at a time: every length from 1 to 80 with a
    // piece at every column, filled out with letters or with spaces.
    for (lexer_isa isa : every_isa) {
        if (!lexer_isa_available(isa)) {
            continue;
        }
        for (const char* piece : pieces) {
            for (std::size_t length = 1; length <= 80; ++length) {
                for (std::size_t at = 0; at < length; ++at) {
                    for (char filler : {'a', ' '}) {
                        std::string line(at, filler);
                        line += piece;
                        line.resize(length - 1, filler);
                        line += '\n';
                        for (int flags = 0; flags < 4; ++flags) {
                            std::string failure = compare(line, flags & 1, flags & 2, isa);
                            ASSERT_EQ(failure, "") << "line \"" << line << "\", flags " << flags
                                                   << ", lexer " << static_cast<int>(isa);
                        }
                    }
                }
            }
        }
    }
}

TEST(Lexer, RandomLinesOfTheCharactersThePassesLookAt) {
    unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    const std::string alphabet = "\"\\'/*{}  ax";
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    // Mostly lines of one to five blocks; now and then one longer than the block lexer takes.
    std::uniform_int_distribution<std::size_t> length(0, 330);
    for (int round = 0; round < 20000; ++round) {
        std::size_t size = round % 500 == 0 ? LEXER_MAX_LENGTH + length(random) : length(random);
        std::string line;
        for (std::size_t column = 0; column < size; ++column) {
            line += alphabet[pick(random)];
        }
        line += '\n';
        bool in_string = round % 3 == 1;
        bool in_comment = round % 5 == 2;
        for (lexer_isa isa : every_isa) {
            if (lexer_isa_available(isa)) {
                ASSERT_EQ(compare(line, in_string, in_comment, isa), "")
                    << "line \"" << line << "\", lexer " << static_cast<int>(isa);
            }
        }
    }
}

// What lex_line made of a line as read.
struct cleaned_and_lexed {
    std::string cleaned;
    std::size_t first_column;
    std::string analysed;
    std::int64_t opening;
    std::int64_t closing;
    bool in_string;
    bool in_comment;
    bool operator==(const cleaned_and_lexed&) const = default;
};

std::ostream& operator<<(std::ostream& out, const cleaned_and_lexed& lexed) {
    return out << "cleaned \"" << lexed.cleaned << "\", first column " << lexed.first_column
               << ", analysed \"" << lexed.analysed << "\", braces " << lexed.opening << "/"
               << lexed.closing << ", open " << lexed.in_string << lexed.in_comment;
}

cleaned_and_lexed clean_and_lex(const std::string& raw, bool in_string, bool in_comment,
                                lexer_isa isa) {
    std::vector<char> line(raw.begin(), raw.end());
    line.push_back('\0');
    line.push_back('\0');
    std::vector<char> blanked(raw.size() + 1);
    indenter_state state;
    state.in_string = in_string;
    state.in_comment = in_comment;
    lexed_line lexed = lex_line(&state, line.data(), raw.size(), blanked.data(), isa);
    const char* text = lexed.blanked ? blanked.data() : line.data();
    return {std::string(line.data(), lexed.cleaned_length),
            lexed.first_column,
            std::string(text, lexed.analysed_length),
            lexed.opening,
            lexed.closing,
            state.in_string,
            state.in_comment};
}

// The same by hand: tabs into spaces, the newline and the spaces before it dropped, one newline
// put back, then the plain passes.
cleaned_and_lexed clean_and_mask(const std::string& raw, bool in_string, bool in_comment) {
    std::string cleaned = raw;
    std::replace(cleaned.begin(), cleaned.end(), '\t', ' ');
    if (!cleaned.empty() && cleaned.back() == '\n') {
        cleaned.pop_back();
    }
    cleaned.erase(cleaned.find_last_not_of(' ') + 1);
    cleaned += '\n';
    std::vector<char> line(cleaned.begin(), cleaned.end());
    line.push_back('\0');
    indenter_state state;
    state.in_string = in_string;
    state.in_comment = in_comment;
    masked_line masked = mask_line_reference(&state, line.data());
    return {cleaned,         cleaned.find_first_not_of(' '),
            line.data(),     masked.opening,
            masked.closing,  state.in_string,
            state.in_comment};
}

TEST(Lexer, LinesAsReadAreCleanedFromTheSameMasks) {
    struct line_case {
        const char* raw;
        bool in_comment;
        cleaned_and_lexed expected;
    };
    const line_case cases[] = {
        {"\tif (x) {  \t \n", false, {" if (x) {\n", 1, " if (x) {\n", 1, 0, false, false}},
        {"x", false, {"x\n", 0, "x\n", 0, 0, false, false}},
        {"", false, {"\n", 0, "\n", 0, 0, false, false}},
        {" \t  \n", true, {"\n", 0, "", 0, 0, false, true}},
        // The backslash ends the line once the spaces after it are trimmed: the literal goes on.
        {"s = \"{\\  \n", false, {"s = \"{\\\n", 0, "s = ", 0, 0, true, false}},
        {"\t} /* { */ else {\t",
         false,
         {" } /* { */ else {\n", 1, " }         else {\n", 1, 1, false, false}},
        {"*/ c = '{'; // }\t\n",
         true,
         {"*/ c = '{'; // }\n", 0, "   c = ' '; ", 0, 0, false, false}},
    };
    for (lexer_isa isa : every_isa) {
        if (!lexer_isa_available(isa)) {
            continue;
        }
        for (const line_case& c : cases) {
            EXPECT_EQ(clean_and_lex(c.raw, false, c.in_comment, isa), c.expected)
                << "line \"" << c.raw << "\", lexer " << static_cast<int>(isa);
        }
    }
}

TEST(Lexer, RandomLinesAsReadAgainstCleaningByHand) {
    unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    const std::string alphabet = "\"\\'/*{}  \t\tax";
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::uniform_int_distribution<std::size_t> length(0, 200);
    for (int round = 0; round < 20000; ++round) {
        const bool newline = round % 7 != 0;  // else a last line without one
        // Now and then a line of the longest length the lexer takes, its newline counted.
        std::size_t size =
            round % 500 == 0 ? LEXER_MAX_LENGTH - newline - length(random) : length(random);
        std::string line;
        for (std::size_t column = 0; column < size; ++column) {
            line += alphabet[pick(random)];
        }
        if (newline) {
            line += '\n';
        }
        bool in_string = round % 3 == 1;
        bool in_comment = round % 5 == 2;
        cleaned_and_lexed expected = clean_and_mask(line, in_string, in_comment);
        for (lexer_isa isa : every_isa) {
            if (lexer_isa_available(isa)) {
                ASSERT_EQ(clean_and_lex(line, in_string, in_comment, isa), expected)
                    << "line \"" << line << "\", lexer " << static_cast<int>(isa);
            }
        }
    }
}

TEST(Lexer, TheBestKindIsAvailableAndThePortableOneAlways) {
    EXPECT_TRUE(lexer_isa_available(lexer_isa::portable));
    EXPECT_TRUE(lexer_isa_available(best_lexer_isa()));
}

}  // namespace
