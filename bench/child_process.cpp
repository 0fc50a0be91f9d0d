/*
 * Forks, puts three opened files in place of descriptors 0, 1 and 2 in the child, then replaces
 * the child with the wanted program.
 */
#include "child_process.h"

#include <fcntl.h>
#include <unistd.h>

namespace {

// Opens `target` for the child on descriptor `fd`, or leaves the child with status 126.
void redirect(const stream_target& target, int fd) {
    int opened = open(target.path, target.flags, 0644);
    if (opened < 0 || dup2(opened, fd) < 0) {
        _exit(126);
    }
    // open may have returned fd itself, and closing it would then lose the stream.
    if (opened != fd) {
        close(opened);
    }
}

}  // namespace

std::vector<char*> argument_vector(const std::vector<std::string>& arguments) {
    std::vector<char*> args;
    for (const std::string& argument : arguments) {
        args.push_back(const_cast<char*>(argument.c_str()));
    }
    args.push_back(nullptr);
    return args;
}

pid_t start_child(const std::vector<char*>& args, const stream_target& in, const stream_target& out,
                  const stream_target& err) {
    pid_t child = fork();
    if (child == 0) {
        redirect(in, 0);
        redirect(out, 1);
        redirect(err, 2);
        execvp(args[0], args.data());
        // Reached only when execvp fails; _exit does not flush stdio buffers copied from the
        // parent.
        _exit(127);
    }
    return child;
}
