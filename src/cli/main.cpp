// Process entry: hands the arguments to the driver.
#include "cli/driver.h"

int main(int argc, char** argv) {
    return morlac::cli::runMain(std::vector<std::string>(argv, argv + argc));
}
