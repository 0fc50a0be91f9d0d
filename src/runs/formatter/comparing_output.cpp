#include "runs/formatter/comparing_output.h"

#include <cerrno>
#include <memory>
#include <vector>

#include "indenter/text_sink.h"

namespace {

// Bytes of old text read again in one piece to be copied into the temporary.
constexpr std::size_t COPY_BLOCK = 256 * 1024;

// The temporary, as the text sink of the new text writes to it.
struct temporary_target {
    const file_ops* ops;
    int fd;
    int error = 0;  ///< why the write that failed failed
};

bool write_to_temporary(void* context, const char* bytes, std::size_t count) {
    temporary_target* target = static_cast<temporary_target*>(context);
    target->error = write_all(*target->ops, target->fd, bytes, count);
    return target->error == 0;
}

// Copies the old text's first `count` bytes into the temporary, before anything else goes to
// `sink`: from the reader's buffer when it still holds the source from its start (a file that
// came in one read; a short prefix joins the new text in the sink, so that a small file is
// written in one call), else read again from the source, which is open and locked.
run_failure copy_agreed(const file_ops& ops, const replacement& file, const line_reader& reader,
                        std::uint64_t count, text_sink* sink) {
    if (reader.buffer_offset == 0 && count < SINK_BUFFER_SIZE) {
        sink_put(sink, reader.buffer.get(), static_cast<std::size_t>(count));
        return {};
    }
    if (reader.buffer_offset == 0) {
        int error = write_all(ops, file.output_fd, reader.buffer.get(), count);
        return error == 0 ? run_failure() : failed(step::write_temporary, error);
    }
    std::vector<char> block(COPY_BLOCK);
    for (std::uint64_t done = 0; done < count;) {
        std::size_t part =
            static_cast<std::size_t>(std::min<std::uint64_t>(count - done, COPY_BLOCK));
        ssize_t got = ops.pread(file.source_fd, block.data(), part, static_cast<off_t>(done));
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return failed(run_step::read_source, errno);
        }
        if (got == 0) {
            return failed(step::source_changed);  // cut short since it was read
        }
        if (int error =
                write_all(ops, file.output_fd, block.data(), static_cast<std::size_t>(got))) {
            return failed(step::write_temporary, error);
        }
        done += static_cast<std::uint64_t>(got);
    }
    return {};
}

}  // namespace

run_failure write_from_change(const file_ops& ops, replacement* file, line_stream* stream,
                              std::uint64_t agreed, std::string_view first_new,
                              read_result* result) {
    *result = read_result::line;
    if (run_failure fault = create_temporary(ops, file)) {
        return fault;
    }
    temporary_target target{&ops, file->output_fd};
    auto sink = new_sink();
    sink_open(sink.get(), write_to_temporary, &target);
    if (run_failure fault = copy_agreed(ops, *file, stream->reader, agreed, sink.get())) {
        return fault;
    }
    sink_put(sink.get(), first_new.data(), first_new.size());
    while (!sink->failed && (*result = stream_next_into(stream, sink.get())) == read_result::line) {
    }
    if (!sink_flush(sink.get())) {
        return failed(step::write_temporary, target.error);
    }
    return {};
}
