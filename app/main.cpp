#include "app/application.h"

int main(int argc, char** argv) {
    return kalibr::runApplication(argc, argv);
}
