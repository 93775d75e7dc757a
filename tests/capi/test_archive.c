/* The archive group: item trees made, saved, loaded and walked through the C interface. */
#define _POSIX_C_SOURCE 200809L

#include "check.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* Builds a four-item tree, saves it to memory and to a file, loads it back and compares names,
   flags and child lists, then gives the loader truncated and malformed input. Names come through a
   helper with one static buffer, so a second call overwrites the first result; it is emptied
   beforehand so that a failed call yields an empty string. The first tree lives until the end
   because the damaged-archive checks cut up its saved bytes. */
static const char* name_of(tesmar_tree* tree, int32_t id) {
    static char text[128];
    text[0] = '\0';
    EXPECT_OK(tesmar_tree_name(tree, id, text, sizeof text, NULL));
    return text;
}

void test_archive(void) {
    /* An item named Mix without children is 21 bytes. */
    tesmar_tree* tree = NULL;
    EXPECT_OK(tesmar_tree_new("Mix", &tree));
    size_t needed = 0;
    EXPECT_OK(tesmar_tree_save_bytes(tree, NULL, 0, &needed));
    CHECK(needed == 21);

    int32_t gain = -1, eq = -1, band = -1;
    EXPECT_OK(tesmar_tree_add(tree, 0, "Gain", 1, 0, &gain));
    /* The space after \x94 ends the hex escape; with the digits 31 directly behind it they would
       be read as part of the escape. */
    EXPECT_OK(tesmar_tree_add(tree, 0, "EQ \xe2\x80\x94 31 band", 0, 1, &eq));
    EXPECT_OK(tesmar_tree_add(tree, eq, "", 0, 0, &band));
    /* Ids follow the order of adding, with the root as 0, so the item nested under EQ gets 3. */
    CHECK(gain == 1 && eq == 2 && band == 3);
    EXPECT_STATUS(tesmar_tree_add(tree, 9, "x", 0, 0, NULL), TESMAR_ERR_NOT_FOUND);
    EXPECT_STATUS(tesmar_tree_add(tree, 0, "\xff", 0, 0, NULL), TESMAR_ERR_ARGUMENT);
    EXPECT_STATUS(tesmar_tree_add(tree, 0, NULL, 0, 0, NULL), TESMAR_ERR_NULL);

    unsigned char bytes[512];
    EXPECT_OK(tesmar_tree_save_bytes(tree, bytes, sizeof bytes, &needed));
    CHECK(bytes[0] == 1 && bytes[1] == 0 && bytes[2] == 0 && bytes[3] == 0); /* class identifier 1 */
    EXPECT_STATUS(tesmar_tree_save_bytes(tree, bytes, 10, &needed), TESMAR_ERR_BUFFER);

    /* Round trip through a file. */
    char path[128];
    snprintf(path, sizeof path, "%s/mix.arc", test_temp_dir("archive"));
    EXPECT_OK(tesmar_tree_save(tree, path));
    tesmar_tree* loaded = NULL;
    EXPECT_OK(tesmar_tree_load(path, &loaded));
    size_t count = 0;
    EXPECT_OK(tesmar_tree_count(loaded, &count));
    CHECK(count == 4);
    CHECK_STR(name_of(loaded, 0), "Mix");
    CHECK_STR(name_of(loaded, 1), "Gain");
    CHECK_STR(name_of(loaded, 2), "EQ \xe2\x80\x94 31 band");
    CHECK_STR(name_of(loaded, 3), "");
    tesmar_item item;
    EXPECT_OK(tesmar_tree_item(loaded, 0, &item));
    CHECK(item.parent == -1 && item.children == 2 && item.modified == 1); /* loaded with children */
    EXPECT_OK(tesmar_tree_item(loaded, 1, &item));
    CHECK(item.parent == 0 && item.selected == 1 && item.locked == 0 && item.modified == 0);
    EXPECT_OK(tesmar_tree_item(loaded, 2, &item));
    CHECK(item.locked == 1 && item.children == 1);
    int32_t ids[4];
    /* Direct children alone are listed: item 3 sits under EQ, so the root reports 2 although the
       tree has four items. */
    EXPECT_OK(tesmar_tree_children(loaded, 0, ids, 4, &needed));
    CHECK(needed == 2 && ids[0] == 1 && ids[1] == 2);
    EXPECT_OK(tesmar_tree_children(loaded, 3, ids, 4, &needed));
    CHECK(needed == 0);
    EXPECT_STATUS(tesmar_tree_item(loaded, 4, &item), TESMAR_ERR_NOT_FOUND);
    EXPECT_STATUS(tesmar_tree_item(loaded, -1, &item), TESMAR_ERR_NOT_FOUND);

    /* Saving replaces the file. */
    tesmar_tree* small = NULL;
    EXPECT_OK(tesmar_tree_new("Solo", &small));
    EXPECT_OK(tesmar_tree_save(small, path));
    /* Freed before the variable is reused as an output, or the first loaded tree would leak. */
    tesmar_tree_free(loaded);
    EXPECT_OK(tesmar_tree_load(path, &loaded));
    EXPECT_OK(tesmar_tree_count(loaded, &count));
    CHECK(count == 1);
    CHECK_STR(name_of(loaded, 0), "Solo");
    tesmar_tree_free(loaded);
    tesmar_tree_free(small);
    unlink(path);

    /* Damaged archives: every cut of a good one, and an impossible child count. */
    EXPECT_OK(tesmar_tree_save_bytes(tree, bytes, sizeof bytes, &needed));
    /* needed has to come from the save just above: the last child listing left it at 0, and the
       loop would then test nothing. Stopping below needed leaves out the full, valid length. */
    for (size_t cut = 0; cut < needed; ++cut) {
        tesmar_tree* t = (tesmar_tree*)(uintptr_t)1;
        EXPECT_STATUS(tesmar_tree_load_bytes(bytes, cut, &t), TESMAR_ERR_FORMAT);
        CHECK(t == (tesmar_tree*)(uintptr_t)1);
    }
    /* Bytes 11 to 14, low byte first, give 0x7FFFFFFF or 2147483647 children, and the 15 bytes
       passed end right after them. */
    unsigned char many[21] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F};
    EXPECT_STATUS(tesmar_tree_load_bytes(many, 15, &loaded), TESMAR_ERR_FORMAT);
    EXPECT_STATUS(tesmar_tree_load_bytes(NULL, 5, &loaded), TESMAR_ERR_NULL);
    EXPECT_STATUS(tesmar_tree_load("/nonexistent/tesmar.arc", &loaded), TESMAR_ERR_IO);
    EXPECT_STATUS(tesmar_tree_load("", &loaded), TESMAR_ERR_ARGUMENT);
    EXPECT_STATUS(tesmar_tree_save(tree, "/nonexistent/dir/x.arc"), TESMAR_ERR_IO);
    tesmar_tree_free(tree);
    EXPECT_STATUS(tesmar_tree_count(tree, &count), TESMAR_ERR_HANDLE);
}
