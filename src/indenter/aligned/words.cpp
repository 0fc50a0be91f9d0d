/*
 * Names the keyword a word spells by switching on its first letter and then comparing it in full,
 * length included, with the few keywords that share that letter.
 */
#include "indenter/aligned/words.h"

namespace aligned_internal {

// Reads `word[0]` before looking at `length`, so the word must hold at least one byte; it needs no
// terminating zero.
keyword keyword_of(const char* word, std::size_t length) {
    auto is = [&](const auto& name, keyword kind) {
        return word_is(word, length, name) ? kind : keyword::none;
    };
    switch (word[0]) {
        case 'b':
            return is("break", keyword::break_word);
        case 'c': {
            keyword kind = is("case", keyword::case_word);
            return kind != keyword::none ? kind : is("continue", keyword::continue_word);
        }
        case 'd': {
            keyword kind = is("do", keyword::do_word);
            return kind != keyword::none ? kind : is("default", keyword::default_word);
        }
        case 'e': {
            keyword kind = is("else", keyword::else_word);
            // Each later comparison runs only while the earlier ones gave none: "enum" fails
            // against "else", matches here and skips "extern".
            kind = kind != keyword::none ? kind : is("enum", keyword::enum_word);
            return kind != keyword::none ? kind : is("extern", keyword::extern_word);
        }
        case 'f':
            return is("for", keyword::for_word);
        case 'g':
            return is("goto", keyword::goto_word);
        case 'i':
            return is("if", keyword::if_word);
        case 'r':
            return is("return", keyword::return_word);
        case 's':
            return is("switch", keyword::switch_word);
        case 'w':
            return is("while", keyword::while_word);
        default:
            return keyword::none;
    }
}

}  // namespace aligned_internal
