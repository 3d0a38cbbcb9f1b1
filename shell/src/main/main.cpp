#include "main/app_main.hpp"

int main(int argc, char** argv) { return quorv::app_main(argc, argv); }
