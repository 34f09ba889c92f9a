// Command-line driver: banner, options, load, clip, save, outcome.
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "formats/format.h"
#include "formats/safe_save.h"
#include "image/image.h"

static const char k_banner[] =
    "Framsel Version 1.0a\n"
    "Released 05/25/1999, the Framsel authors.\n"
    "   framsel@example.org\n"
    "   https://framsel.example.org/\n";

static const char* const k_help[] = {
    "Usage :  Framsel infilename [outfilename] [options]\n",
    "   Image format will be kept.\n",
    "Options :  \n",
    "             /? : commandline help\n",
    "            /Xm : Specify clip area horizontal start \n",
    "            /Ym : Specify clip area vertical start \n",
    "            /Hr : Specify clip area horizontal size \n",
    "            /Vr : Specify clip area vertical size \n",
};

// Reads a number as "%d" would (leading white space, optional sign,
// digits), clamping values beyond the 32-bit range. Without a number the
// setting keeps its value.
static void read_option_value(const char* text, int* setting)
{
    char* end = nullptr;
    const long long value = strtoll(text, &end, 10);
    if (end == text)
        return;
    if (value > INT_MAX)
        *setting = INT_MAX;
    else if (value < INT_MIN)
        *setting = INT_MIN;
    else
        *setting = (int)value;
}

// An argument led by '/' that holds another '/' is an absolute path.
static bool is_option(const char* arg)
{
    if (arg[0] == '-')
        return true;
    return arg[0] == '/' && strchr(arg + 1, '/') == nullptr;
}

int main(int argc, char** argv)
{
    // Before anything is opened: standard streams, SIGPIPE, SIGXFSZ and the
    // save's signal clean-up. Without standard streams nothing is safe to do.
    if (!safe_save_init())
        return 0;

    fputs(k_banner, stderr);

    const char* input_name = nullptr;
    const char* output_name = nullptr;
    int clip_width = 0, clip_height = 0, start_x = -1, start_y = -1;

    for (int i = 1; i < argc; i++) {
        const char* arg = argv[i];
        if (!is_option(arg)) {
            if (!input_name)
                input_name = arg;
            else
                output_name = arg;
            continue;
        }
        switch (arg[1]) {
        case '?':
            for (const char* line : k_help)
                fputs(line, stderr);
            return 0;
        case 'H':
        case 'h':
            read_option_value(arg + 2, &clip_width);
            break;
        case 'V':
        case 'v':
            read_option_value(arg + 2, &clip_height);
            break;
        case 'X':
        case 'x':
            read_option_value(arg + 2, &start_x);
            break;
        case 'Y':
        case 'y':
            read_option_value(arg + 2, &start_y);
            break;
        default:
            fputs("Unknown option :", stderr);
            fputs(arg, stderr);
            fputs("\n", stderr);
            return 0;
        }
    }

    if (!input_name) {
        fputs("Use: 'Framsel /?' for help\n", stderr);
        return 0;
    }

    Image loaded{};
    Image clipped{};
    if (!load_image(input_name, &loaded, 0, 0)) {
        fprintf(stderr, "Error: unable to load image '%s'\n", input_name);
        return 0;
    }

    if (clip_width <= 0 || clip_height <= 0 || clip_width > loaded.width ||
        clip_height > loaded.height) {
        image_free(&loaded);
        fprintf(stderr, "Error: wrong destination size %dx%d\n", clip_width, clip_height);
        return 0;
    }

    if (clip_width == loaded.width && clip_height == loaded.height && !output_name) {
        image_free(&loaded);
        printf("Not clipped : %s\n", input_name);
        return 0;
    }
    if (!output_name)
        output_name = input_name;

    if (start_x < 0)
        start_x = (loaded.width - clip_width) / 2;
    if (start_y < 0)
        start_y = (loaded.height - clip_height) / 2;

    if (!image_copy_region(&clipped, loaded, start_x, start_y, clip_width, clip_height)) {
        image_free(&loaded);
        fputs("Error: failed to do clip\n", stderr);
        return 0;
    }

    const int saved = save_image(output_name, clipped);
    image_free(&clipped);
    image_free(&loaded);
    if (saved) {
        printf("Done %s\n", output_name);
        return 1;
    }
    fprintf(stderr, "Error: unable to save image '%s'\n", output_name);
    return 0;
}
