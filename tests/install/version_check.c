/* Built from outside the tree against an installed slotio: the version macros
 * of slotio_version.h agree with the version this test is told (the build's
 * own), and with what the linked library answers. Prints what is wrong and
 * ends with status 1. EXPECT_MAJOR, EXPECT_MINOR, EXPECT_PATCH come from the
 * command line. */
#include "slotio.h"
#include "slotio_version.h"

#include <stdio.h>
#include <string.h>

#if !SLOTIO_VERSION_AT_LEAST(EXPECT_MAJOR, EXPECT_MINOR, EXPECT_PATCH)
#error "SLOTIO_VERSION_AT_LEAST is false for the version itself"
#endif
#if SLOTIO_VERSION_AT_LEAST(EXPECT_MAJOR, EXPECT_MINOR, EXPECT_PATCH + 1)
#error "SLOTIO_VERSION_AT_LEAST is true for the next patch level"
#endif

static int failures;

static void check(int ok, const char *what)
{
    if (!ok) {
        printf("wrong: %s\n", what);
        failures++;
    }
}

int main(void)
{
    char text[64];

    check(SLOTIO_VERSION_MAJOR == EXPECT_MAJOR, "SLOTIO_VERSION_MAJOR");
    check(SLOTIO_VERSION_MINOR == EXPECT_MINOR, "SLOTIO_VERSION_MINOR");
    check(SLOTIO_VERSION_PATCH == EXPECT_PATCH, "SLOTIO_VERSION_PATCH");
    snprintf(text, sizeof text, "%d.%d.%d", EXPECT_MAJOR, EXPECT_MINOR, EXPECT_PATCH);
    check(strcmp(SLOTIO_VERSION, text) == 0, "SLOTIO_VERSION is not major.minor.patch");
    check(strcmp(SLOTIO_VERSION, GetSDKversion()) == 0, "GetSDKversion differs from the header");

    /* Each part weighs more than all parts after it. */
    check(SLOTIO_VERSION_AT_LEAST(EXPECT_MAJOR, EXPECT_MINOR, 0), "at least major.minor.0");
    check(SLOTIO_VERSION_AT_LEAST(EXPECT_MAJOR - 1, EXPECT_MINOR + 1, EXPECT_PATCH + 1),
          "at least an older major with newer minor and patch");
    check(SLOTIO_VERSION_AT_LEAST(EXPECT_MAJOR, EXPECT_MINOR - 1, EXPECT_PATCH + 1),
          "at least an older minor with a newer patch");
    check(!SLOTIO_VERSION_AT_LEAST(EXPECT_MAJOR, EXPECT_MINOR + 1, 0),
          "not at least the next minor");
    check(!SLOTIO_VERSION_AT_LEAST(EXPECT_MAJOR + 1, 0, 0), "not at least the next major");
    check(!SLOTIO_VERSION_AT_LEAST(EXPECT_MAJOR + 1, EXPECT_MINOR - 1, 0),
          "not at least the next major with an older minor");

    if (failures)
        return 1;
    printf("slotio %s\n", GetSDKversion());
    return 0;
}
