// The program's entry, one file per platform: it hands the arguments, as
// UTF-8, to driver_main, whose answer is the exit status.
#pragma once

int driver_main(int argc, char** argv);
