/*
 * Hands the command line to runVelto and returns its result.
 */
#include "startup.h"

int main(int argc, char *argv[])
{
    return runVelto(argc, argv);
}
