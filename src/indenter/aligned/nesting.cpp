// The nesting of the aligned style: frames for braces and for the bodies of control statements
// written without braces, the stack of open parentheses, and the statement under way.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "indenter/aligned/aligned_internal.h"

namespace aligned_internal {

namespace {

void push_frame(aligned_nest* nest, const aligned_frame& frame) {
    if (nest->frame_overflow == 0 && nest->frame_count < ALIGNED_FRAME_CAPACITY) {
        nest->frames[nest->frame_count++] = frame;
    } else if (frame.brace) {
        ++nest->frame_overflow;  // bodies beyond the capacity are not counted
    }
}

// A body without braces of `owner`, opened by a statement that stands at `level`.
void push_body(aligned_nest* nest, frame_owner owner, std::int64_t level) {
    aligned_frame frame{};
    frame.indent = level + nest->level_width;
    frame.opener_indent = level;
    frame.brace_indent = level;
    frame.paren_base =
        static_cast<std::int32_t>(std::min<std::int64_t>(open_parens(nest), 1 << 30));
    frame.owner = owner;
    frame.fresh = true;
    push_frame(nest, frame);
}

// The body a control keyword's condition opens; none for any other word.
frame_owner header_of(keyword word) {
    switch (word) {
        case keyword::if_word:
            return frame_owner::if_body;
        case keyword::for_word:
        case keyword::while_word:
            return frame_owner::loop_body;
        case keyword::switch_word:
            return frame_owner::switch_body;
        default:
            return frame_owner::none;
    }
}

bool is_jump(keyword word) {
    return word == keyword::break_word || word == keyword::return_word ||
           word == keyword::goto_word || word == keyword::continue_word;
}

}  // namespace

void begin_statement(aligned_nest* nest, std::int64_t line_old, std::int64_t line_new) {
    nest->stmt_open = true;
    // Field by field: a braced value would be built on the stack and copied, at every statement.
    nest->stmt.old_indent = line_old;
    nest->stmt.new_indent = line_new;
    nest->stmt.level = current_indent(nest);
    nest->stmt.holds_enum = false;
    nest->stmt.assign = -1;
    nest->stmt_extern = false;
    nest->stmt_label = false;
    nest->stmt_case = false;
    nest->stmt_jump = false;
    nest->stmt_header = false;
    nest->stmt_assigns = false;
    nest->header = frame_owner::none;
    if (top_is_body(nest)) {
        nest->frames[nest->frame_count - 1].fresh = false;
    }
    if (nest->frame_count > 0) {
        nest->frames[nest->frame_count - 1].occupied = true;
    }
}

void close_ended_bodies(aligned_nest* nest, line_start next) {
    nest->stmt_ended = false;
    nest->matched_indent = -1;
    while (top_is_body(nest)) {
        aligned_frame closed = nest->frames[--nest->frame_count];
        if ((next == line_start::else_word && closed.owner == frame_owner::if_body) ||
            (next == line_start::while_word && closed.owner == frame_owner::do_body)) {
            nest->matched_indent = closed.opener_indent;
            return;
        }
    }
}

void open_brace(aligned_nest* nest, std::int64_t lead_column) {
    const bool leads = lead_column >= 0;
    const std::int64_t brace_shift = nest->indent_braces && leads ? nest->level_width : 0;
    if (top_is_body(nest) && nest->frames[nest->frame_count - 1].fresh) {
        // The braces of a control statement's body: the body becomes a brace frame.
        aligned_frame* body = &nest->frames[nest->frame_count - 1];
        body->brace = true;
        body->fresh = false;
        body->brace_indent = body->opener_indent + brace_shift;
        body->indent = body->brace_indent + nest->level_width;
        body->paren_base =
            static_cast<std::int32_t>(std::min<std::int64_t>(open_parens(nest), 1 << 30));
        nest->stmt_open = false;
        return;
    }
    aligned_frame frame{};
    frame.brace = true;
    frame.paren_base =
        static_cast<std::int32_t>(std::min<std::int64_t>(open_parens(nest), 1 << 30));
    std::int64_t base = nest->stmt_open ? nest->stmt.level : current_indent(nest);
    if (leads && nest->stmt_open && nest->last_token == TOKEN_ASSIGN) {
        base = lead_column;  // an initializer's brace, where its line went
    }
    std::int64_t brace = base;
    if (!nest->stmt_open && nest->after_label) {
        base = nest->stmt.new_indent;  // case X: { takes the case's own level
        brace = base + brace_shift;
        frame.case_block = true;
    }
    frame.opener_indent = base;
    frame.brace_indent = brace;
    frame.indent = brace + nest->level_width;
    frame.stmt = nest->stmt;
    std::uint8_t before = nest->last_token;
    if (!nest->stmt_open) {
        frame.list = top_is_list(nest);
    } else if (nest->stmt_extern && before == TOKEN_STRING) {
        frame.indent = base;  // extern "C" { adds no level
    } else if (before == TOKEN_CLOSE) {
        // A function's or a loop macro's body, or a compound literal inside a call.
        frame.list = statement_parens(nest) > 0;
        frame.resume = frame.list;
    } else if (before == TOKEN_OPEN) {
        frame.resume = true;  // a statement expression
    } else {
        frame.list = nest->stmt.holds_enum || top_is_list(nest) || before != TOKEN_WORD;
        frame.resume = true;
    }
    push_frame(nest, frame);
    nest->stmt_open = false;
}

void close_brace(aligned_nest* nest) {
    if (nest->stmt_ended) {
        close_ended_bodies(nest, line_start::close_brace);
    }
    while (top_is_body(nest)) {
        --nest->frame_count;  // bodies left open by a statement without its end
    }
    nest->header = frame_owner::none;
    if (nest->frame_overflow > 0) {
        --nest->frame_overflow;
        nest->stmt_open = false;
        nest->stmt_ended = true;
        return;
    }
    if (nest->frame_count == 0) {
        return;
    }
    aligned_frame* frame = &nest->frames[nest->frame_count - 1];
    if (nest->paren_overflow > 0 || nest->paren_count > frame->paren_base) {
        nest->paren_overflow = 0;
        nest->paren_count = std::min(nest->paren_count, frame->paren_base);
    }
    if (frame->owner != frame_owner::none) {
        // A control statement's body closed: the statement is complete, and an `else` or the
        // `while` of a `do` may still follow it.
        frame->brace = false;
        nest->stmt_open = false;
        nest->stmt_ended = true;
        return;
    }
    aligned_frame closed = *frame;
    --nest->frame_count;
    if (closed.case_block && closed.brace_indent == closed.opener_indent && nest->frame_count > 0) {
        // After a case's block under the case, the statements of that case stand at the case's
        // level (a block one level in leaves them at their own).
        nest->frames[nest->frame_count - 1].after_case_block = true;
    }
    if (closed.resume) {
        nest->stmt_open = true;
        nest->stmt = closed.stmt;
        nest->stmt_header = false;
        nest->stmt_extern = false;
        nest->stmt_label = false;
        nest->header = frame_owner::none;
    } else {
        nest->stmt_open = false;
        nest->stmt_ended = true;
    }
}

void open_paren(aligned_nest* nest, std::int64_t align_column, std::int64_t line_indent) {
    if (nest->paren_overflow > 0 || nest->paren_count >= ALIGNED_PAREN_CAPACITY) {
        ++nest->paren_overflow;
        return;
    }
    aligned_paren paren{};
    paren.align_column = align_column;
    paren.line_indent = line_indent;
    if (nest->header != frame_owner::none && statement_parens(nest) == 0) {
        paren.header = nest->header;
        nest->header = frame_owner::none;
        nest->stmt_header = true;
    }
    nest->parens[nest->paren_count++] = paren;
}

void close_paren(aligned_nest* nest) {
    if (statement_parens(nest) <= 0) {
        return;  // unbalanced: nothing of this statement to close
    }
    if (nest->paren_overflow > 0) {
        --nest->paren_overflow;
        return;
    }
    frame_owner header = nest->parens[--nest->paren_count].header;
    if (header != frame_owner::none) {
        nest->stmt_open = false;
        nest->stmt_header = false;
        push_body(nest, header, nest->stmt.level);
    }
}

void take_word(aligned_nest* nest, keyword word, std::int64_t line_old, std::int64_t line_new) {
    if (word == keyword::else_word) {
        std::int64_t level =
            nest->matched_indent >= 0 ? nest->matched_indent : current_indent(nest);
        nest->matched_indent = -1;
        push_body(nest, frame_owner::else_body, level);
        return;
    }
    if (word == keyword::do_word) {
        push_body(nest, frame_owner::do_body, current_indent(nest));
        return;
    }
    frame_owner header = header_of(word);
    std::int64_t else_level = -1;
    if (header == frame_owner::if_body && top_is_body(nest)) {
        aligned_frame* top = &nest->frames[nest->frame_count - 1];
        if (top->fresh && top->owner == frame_owner::else_body) {
            // else if: the `if` takes the place of the else's body, at the else's level.
            else_level = top->opener_indent;
            --nest->frame_count;
        }
    }
    begin_statement(nest, line_old, line_new);
    nest->stmt_jump = is_jump(word);
    if (else_level >= 0) {
        nest->stmt.level = else_level;
    }
    nest->header = header;
    if (word == keyword::case_word || word == keyword::default_word) {
        nest->stmt_label = true;
        nest->stmt_case = true;
        aligned_frame* top = top_frame(nest);
        if (top != nullptr) {
            top->after_case_block = false;
        }
    } else if (word == keyword::extern_word) {
        nest->stmt_extern = true;
    } else if (word == keyword::enum_word) {
        nest->stmt.holds_enum = true;
    }
}

void copy_nest(aligned_nest* to, const aligned_nest& from) {
    static_assert(std::is_standard_layout_v<aligned_nest>);
    constexpr std::size_t fields = offsetof(aligned_nest, frames);
    static_assert(offsetof(aligned_nest, parens) > fields, "the stacks come after the fields");
    std::memcpy(static_cast<void*>(to), static_cast<const void*>(&from), fields);
    std::copy_n(from.frames, std::clamp(from.frame_count, 0, ALIGNED_FRAME_CAPACITY), to->frames);
    std::copy_n(from.parens, std::clamp(from.paren_count, 0, ALIGNED_PAREN_CAPACITY), to->parens);
}

}  // namespace aligned_internal
