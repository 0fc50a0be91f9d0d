// A source read and re-indented one line at a time, for the forms of the run that compare, show
// or filter the new text: each line's old and new text are seen side by side while only the
// line and a block of the source are held, so memory grows with the longest line, not the text.
#ifndef BRAXLE_RUNS_TEXT_LINE_STREAM_H_
#define BRAXLE_RUNS_TEXT_LINE_STREAM_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "indenter/line_rules.h"
#include "indenter/plain/indenter.h"
#include "indenter/text_sink.h"
#include "replace/file_ops.h"
#include "runs/run_failure.h"
#include "runs/text/diff.h"
#include "runs/text/line_reader.h"

/// Bytes asked for in one read of a source or of standard input by the formatter run and the
/// filter: few reads, and a bound on the memory a read takes.
constexpr std::size_t STREAM_READ_SIZE = 1024 * 1024;

struct line_stream {
    line_reader reader;
    line_rules rules;
    std::vector<char> line;  ///< the line being re-indented: cleaned and masked in place
    /// Takes one line's new text; a line whose new text outgrows its buffer goes on in
    /// `long_line`.
    std::unique_ptr<text_sink> capture = new_sink();
    std::string long_line;
};

/// Starts reading the open `fd` through `ops`, `read_size` bytes a read, and re-indenting it
/// in the house style `house` (only the lines in `ranges`, when given).
void stream_open(line_stream* stream, const file_ops* ops, int fd, std::size_t read_size,
                 const house_style& house, const std::vector<line_range>* ranges = nullptr);

/// The bytes asked for in one read of a file of `size` bytes: all of it with room to see its
/// end, up to STREAM_READ_SIZE.
std::size_t read_size_for(std::uint64_t size);

/// Reads and re-indents the next line; with read_result::line, `fate` says what became of it
/// (good until the next call).
read_result stream_next(line_stream* stream, line_fate* fate);

/// Reads the next line and re-indents it into `out`.
read_result stream_next_into(line_stream* stream, text_sink* out);

/// Reads and re-indents lines until one changes (read_result::line, its fate in `fate`) or
/// reading ends; `agreed` gets the bytes of the lines before it, which the new text repeats.
read_result stream_to_change(line_stream* stream, line_fate* fate, std::uint64_t* agreed);

/// Whether the new text differs from the old (in `changed`). Once it is known to, the rest is
/// only searched for a zero byte or a conflict marker, which refuse the text as in every other
/// form.
read_result stream_check(line_stream* stream, bool* changed);

/// Takes every line into `diff`, and finishes it at the end.
read_result stream_diff(line_stream* stream, diff_stream* diff);

/// The failure a reading that ended with `result` stands for: a zero byte or a merge conflict
/// marker at the reader's line, a failed read, or none.
run_failure reading_failure(read_result result, const line_reader& reader);

#endif  // BRAXLE_RUNS_TEXT_LINE_STREAM_H_
