#include "runs/formatter/comparing_output.h"

#include <cstring>

namespace {

// Writes `count` bytes of new text into the temporary.
bool write_new_text(comparing_output* output, const char* bytes, std::size_t count) {
    if (int error = write_all(*output->ops, output->file->output_fd, bytes, count)) {
        output->fault = failed(step::write_temporary, error);
        return false;
    }
    return true;
}

// Marks the texts as different and, when writing, creates the temporary with the new text so
// far (the old text's first `agreed` bytes).
bool start_differing(comparing_output* output) {
    output->differs = true;
    if (!output->write) {
        return false;  // nothing more to learn
    }
    if ((output->fault = create_temporary(*output->ops, output->file))) {
        return false;
    }
    output->temporary_made = true;
    return write_new_text(output, output->old_text.data(), output->agreed);
}

}  // namespace

bool compare_or_write(void* context, const char* bytes, std::size_t count) {
    comparing_output* output = static_cast<comparing_output*>(context);
    if (!output->differs) {
        std::string_view rest = output->old_text.substr(output->agreed);
        if (count <= rest.size() && std::memcmp(bytes, rest.data(), count) == 0) {
            output->agreed += count;
            return true;
        }
        if (!start_differing(output)) {
            return false;
        }
    }
    return write_new_text(output, bytes, count);
}

bool finish_comparing(comparing_output* output) {
    if (!output->differs && output->agreed != output->old_text.size()) {
        return start_differing(output) || !output->fault;
    }
    return !output->fault;
}
