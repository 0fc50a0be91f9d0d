#include "driver/file_ops.h"
#include "driver/run.h"
#include "driver/startup.h"

int main(int argc, char** argv) {
    prepare_process();
    return run_braxle(real_file_ops, argc, argv);
}
