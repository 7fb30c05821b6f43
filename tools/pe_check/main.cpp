/*
 * Passes the arguments after the program name to run_pe_check().
 */
#include "pe_check.h"

#include <iostream>

int main(int argc, char** argv) {
    return pecheck::run_pe_check(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
