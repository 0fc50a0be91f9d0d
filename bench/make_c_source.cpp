// Writes a made-up but realistic C source of a given size, for timing braxle on a large file:
// functions with nested blocks, switch/case, "} else {", string literals with escapes and
// braces, character literals, line and block comments (some over several lines), preprocessor
// lines, tabs, trailing spaces and runs of blank lines, all indented carelessly.
//
// Usage: make_c_source OUTPUT BYTES [SEED]

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// A small deterministic generator, so that the same seed gives the same file everywhere.
std::uint64_t random_state = 0x9E3779B97F4A7C15ull;

// One xorshift step, giving bits 16 to 47 of the new state. The state must not be zero: zero maps
// to itself, while a nonzero state never becomes zero.
std::uint32_t next_random() {
    random_state ^= random_state << 13;
    random_state ^= random_state >> 7;
    random_state ^= random_state << 17;
    return static_cast<std::uint32_t>(random_state >> 16);
}

// Gives a number in [0, bound).
unsigned pick(unsigned bound) {
    // The bound must not be 0, as it is the divisor; pick(4) gives 0 to 3.
    return next_random() % bound;
}

const char* const identifiers[] = {"count", "buffer", "node",  "length", "index", "result",
                                   "state", "value",  "limit", "offset", "flags", "entry"};

const char* identifier() {
    return identifiers[pick(sizeof identifiers / sizeof *identifiers)];
}

// Leading white space as a careless editor leaves it: tabs, spaces, or a mix, often wrong.
std::string careless_indent(int depth) {
    std::string indent;
    switch (pick(4)) {
        case 0:
            indent.assign(static_cast<std::size_t>(depth), '\t');
            break;
        case 1:
            indent.assign(static_cast<std::size_t>(depth) * 2, ' ');
            break;
        case 2:
            // Depth 3 gives up to two spaces and then two tabs. Depth 0 is kept apart because -1
            // converted to size_t would ask for a huge string.
            indent.assign(pick(3), ' ');
            indent.append(static_cast<std::size_t>(depth > 0 ? depth - 1 : 0), '\t');
            break;
        default:
            break;  // flush left
    }
    return indent;
}

// Three draws in eight give white space, the other five nothing.
std::string trailing_junk() {
    switch (pick(8)) {
        case 0:
            return "   ";
        case 1:
            return "\t";
        case 2:
            return " \t ";
        default:
            return "";
    }
}

// Braces appear here only inside strings, character literals and comments, so a statement never
// opens or closes a block. Some results end in a line comment, so nothing but white space may
// follow them on their line.
std::string statement() {
    // Both names are drawn before the case is chosen, in statements of their own, which fixes the
    // order of these draws.
    std::string a = identifier();
    std::string b = identifier();
    switch (pick(9)) {
        case 0:
            return a + " = " + b + " + " + std::to_string(pick(1000)) + ";";
        case 1:
            return "printf(\"" + a + " = %d {\\n\", " + b + ");";
        case 2:
            return "fputs(\"a \\\"quoted\\\" } brace\\t\", stderr);";
        case 3:
            return "if (" + a + " == '{' || " + b + " == '}') " + a + "++;";
        case 4:
            return a + " = " + b + "[" + std::to_string(pick(64)) + "]; // note: { not counted";
        case 5:
            return "c = '\\\\'; /* a backslash, and a brace: } */";
        case 6:
            return "memset(&" + a + ", 0, sizeof " + b + ");";
        case 7:
            return "s = \"path\\\\to\\\\file\"; d = '\\'';";
        default:
            return "return " + a + " * " + b + ";";
    }
}

// Borrows the stream, which main opens and closes. The byte count includes indentation, trailing
// white space and newlines, and main reads it to decide when to stop.
struct writer {
    std::FILE* out;
    std::uint64_t written = 0;

    void line(int depth, const std::string& text) {
        std::string full = careless_indent(depth) + text + trailing_junk() + "\n";
        std::fwrite(full.data(), 1, full.size(), out);
        written += full.size();
    }

    // Gives 0 to 3 lines. Even the empty text may come out as white space, since line adds its own
    // indentation and trailing junk.
    void blank_lines() {
        unsigned count = pick(4);
        for (unsigned i = 0; i < count; ++i) {
            line(0, pick(2) == 0 ? "" : " \t");
        }
    }
};

void block_comment(writer& w, int depth) {
    w.line(depth, "/*");
    // One to three inner lines; none contains the closing marker, so the comment stays open until
    // the last line.
    unsigned lines = 1 + pick(3);
    for (unsigned i = 0; i < lines; ++i) {
        w.line(depth,
               " * " + std::string(identifier()) + " holds { and \"quotes\" but nothing counts");
    }
    w.line(depth, " */");
}

void block(writer& w, int depth, int budget);

// Case labels stand at the depth of the switch itself and their bodies one deeper. The loop index
// numbers the 2 to 5 cases, so no label repeats.
void switch_statement(writer& w, int depth) {
    w.line(depth, "switch (" + std::string(identifier()) + ") {");
    unsigned cases = 2 + pick(4);
    for (unsigned i = 0; i < cases; ++i) {
        w.line(depth, "case " + std::to_string(i) + ":");
        w.line(depth + 1, statement());
        w.line(depth + 1, "break;");
    }
    w.line(depth, "default:");
    w.line(depth + 1, "break;");
    w.line(depth, "}");
}

// The budget is how many more levels of if and for may nest, which ends the recursion. From depth
// 1 with budget 3, the deepest nested block is at depth 4 with budget 0.
void block(writer& w, int depth, int budget) {
    unsigned statements = 2 + pick(6);
    for (unsigned i = 0; i < statements; ++i) {
        unsigned kind = pick(12);
        // With no budget left, kinds 0 and 1 fall through to the last branch and give a plain
        // statement.
        if (kind == 0 && budget > 0) {
            w.line(depth, "if (" + std::string(identifier()) + " > " + identifier() + ") {");
            block(w, depth + 1, budget - 1);
            w.line(depth, "} else {");
            block(w, depth + 1, budget - 1);
            w.line(depth, "}");
        } else if (kind == 1 && budget > 0) {
            w.line(depth, "for (i = 0; i < " + std::string(identifier()) + "; i++) {");
            block(w, depth + 1, budget - 1);
            w.line(depth, "}");
        } else if (kind == 2) {
            switch_statement(w, depth);
        } else if (kind == 3) {
            block_comment(w, depth);
        } else if (kind == 4) {
            w.blank_lines();
        } else {
            w.line(depth, statement());
        }
    }
}

void function(writer& w, unsigned number) {
    if (pick(3) == 0) {
        w.line(0, "#define LIMIT_" + std::to_string(number) + " " + std::to_string(pick(512)));
    }
    if (pick(4) == 0) {
        w.line(0, "#ifdef HAVE_FEATURE_" + std::to_string(number % 16));
    }
    w.line(0, "/* Function " + std::to_string(number) + ": works on a { block } of data. */");
    w.line(0, "static int function_" + std::to_string(number) + "(int " + identifier() +
                  ", const char *text)");
    w.line(0, "{");
    w.line(1, "int i, c, s, d, count = 0;");
    block(w, 1, 3);
    w.line(0, "}");
    if (pick(4) == 0) {
        w.line(0, "#endif");
    }
    w.blank_lines();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: %s OUTPUT BYTES [SEED]\n", argv[0]);
        return 2;
    }
    std::uint64_t target = std::strtoull(argv[2], nullptr, 10);
    if (argc == 4) {
        // The multiplier is odd, so different seeds give different states, and small seeds also
        // change the high bits. Seed 0, or text that is not a number, gives the same file as no
        // seed.
        random_state ^= std::strtoull(argv[3], nullptr, 10) * 0xBF58476D1CE4E5B9ull;
    }
    std::FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    writer w{out};
    w.line(0, "#include <stdio.h>");
    w.line(0, "#include <string.h>");
    w.blank_lines();
    // The size is checked only between functions, so the file normally ends somewhat past the
    // target with its last function whole. A target of 0 gives just the opening lines.
    for (unsigned number = 0; w.written < target; ++number) {
        function(w, number);
    }
    // fclose writes out what is still buffered, so an error such as a full disk may first show
    // here.
    if (std::fclose(out) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
