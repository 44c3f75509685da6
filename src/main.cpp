#include "application.h"

int main(int, char**)
{
    Application application;
    return application.main();
}
