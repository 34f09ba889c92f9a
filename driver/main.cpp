// Command-line driver: banner, options, load, clip, save, outcome.
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "driver/clip.h"
#include "driver/entry.h"
#include "driver/progress.h"
#include "driver/reason_text.h"
#include "formats/format.h"
#include "formats/jpeg/jpeg.h"
#include "image/image.h"
#include "image/progress.h"
#include "save/process.h"

static const char DRIVER_BANNER[] =
    "Framsel Version " FRAMSEL_VERSION "\n"
    "Released 05/25/1999, the Framsel authors.\n"
    "   framsel@example.org\n"
    "   https://framsel.example.org/\n";

static const char* const DRIVER_HELP[] = {
    "Usage :  Framsel infilename [outfilename] [options]\n",
    "   Image format will be kept.\n",
    "Options :  \n",
    "             /? : commandline help\n",
    "            /Xm : Specify clip area horizontal start \n",
    "            /Ym : Specify clip area vertical start \n",
    "            /Hr : Specify clip area horizontal size \n",
    "            /Vr : Specify clip area vertical size \n",
    "            /Qn : Specify JPEG quality, 1 to 100 (default 75) \n",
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

// Reads a JPEG quality: the whole text a number from 1 to 100, else false.
static bool read_quality(const char* text, int* quality)
{
    char* end = nullptr;
    const long value = strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < JPEG_MIN_SAVE_QUALITY ||
        value > JPEG_MAX_SAVE_QUALITY)
        return false;
    *quality = (int)value;
    return true;
}

// The endings of a run that needs no pixels of the input.
enum Ending { ENDING_NONE, ENDING_WRONG_SIZE, ENDING_NOT_CLIPPED, ENDING_CLIP_FAILED };

// An argument led by '/' that holds another '/' is an absolute path.
static bool is_option(const char* arg)
{
    if (arg[0] == '-')
        return true;
    return arg[0] == '/' && strchr(arg + 1, '/') == nullptr;
}

// A clip is of the file's first picture: in place, the later pages are gone.
static void warn_more_pages(const char* name, int pages)
{
    if (pages == 1)
        fprintf(stderr, "Warning: '%s' has 1 page after the first; the clip leaves it out\n",
                name);
    else
        fprintf(stderr, "Warning: '%s' has %d pages after the first; the clip leaves them out\n",
                name, pages);
}

int driver_main(int argc, char** argv)
{
    progress_install(progress_console);  // the codecs' progress, on the console
    // Before anything is opened: standard streams, SIGPIPE, SIGXFSZ and the
    // save's signal clean-up. Without standard streams nothing is safe to do.
    if (!process_init())
        return 0;

    fputs(DRIVER_BANNER, stderr);

    const char* input_name = nullptr;
    const char* output_name = nullptr;
    int clip_width = 0, clip_height = 0, start_x = -1, start_y = -1;
    int quality = JPEG_SAVE_QUALITY;  // taken by a JPEG output only

    for (int i = 1; i < argc; i++) {
        const char* arg = argv[i];
        if (!is_option(arg)) {
            // A third name (a shell glob of three files, say) would have
            // replaced the last one with a clip of the first.
            if (output_name) {
                fprintf(stderr,
                        "Error: too many file names ('%s'): Framsel takes an input name and an "
                        "output name at most\n",
                        arg);
                return 0;
            }
            if (!input_name)
                input_name = arg;
            else
                output_name = arg;
            continue;
        }
        // The spellings users of other command-line tools type first.
        if (strcmp(arg, "--help") == 0) {
            for (const char* line : DRIVER_HELP)
                fputs(line, stderr);
            return 0;
        }
        if (strcmp(arg, "--version") == 0) {
            printf("Framsel %s\n", FRAMSEL_VERSION);
            return 0;
        }
        switch (arg[1]) {
        case '?':
            for (const char* line : DRIVER_HELP)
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
        case 'Q':
        case 'q':
            if (!read_quality(arg + 2, &quality)) {
                fprintf(stderr, "Error: '%s': the JPEG quality is a number from %d to %d\n", arg,
                        JPEG_MIN_SAVE_QUALITY, JPEG_MAX_SAVE_QUALITY);
                return 0;
            }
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
    // Such a name would otherwise be read, or written, as raw planes.
    for (const char* name : {input_name, output_name}) {
        const char* refused = name ? format_refused(name) : nullptr;
        if (refused) {
            fprintf(stderr, "Error: '%s': Framsel neither reads nor writes %s files\n", name,
                    refused);
            return 0;
        }
    }

    // Where a clip would go, looked up once: the output's name or, without
    // one, the input's own.
    ClipOutput output{};
    const std::unique_ptr<ClipOutput, void (*)(ClipOutput*)> output_held(&output, clip_output_free);
    clip_output_find(output_name ? output_name : input_name, &output);
    output.quality = quality;

    // A JPEG clip saved as JPEG keeps the input's Exif, XMP, ICC, IPTC and
    // comment markers, read with the header and held until the end of the
    // run.
    JpegMarkers markers{};
    const std::unique_ptr<JpegMarkers, void (*)(JpegMarkers*)> markers_held(&markers,
                                                                            jpg_markers_free);
    ReadOptions read_options{};
    if (output.codec->keeps_markers)
        read_options.markers = &markers;

    // The header first: the size and kind decide the clip before any pixel
    // is read. An ending that needs no pixels still passes through the
    // file, so that its progress, and a file that fails to decode, show as
    // they would had the whole picture been loaded. The input is opened
    // once, and closed before the save, which may replace it.
    ImageReader reader{};
    const std::unique_ptr<ImageReader, void (*)(ImageReader*)> reader_held(&reader, load_close);
    if (!load_open(input_name, &reader, read_options)) {
        fprintf(stderr, "Error: unable to load image '%s'\n", input_name);
        reason_print(reason_take());
        return 0;
    }
    const ImageInfo info = reader.info;
    // Said once per run: here, or else by the read (clip_run).
    if (info.ends_early)
        clip_warn_ends_early(input_name, info.kind);

    Ending ending = ENDING_NONE;
    if (clip_width <= 0 || clip_height <= 0 || clip_width > info.width ||
        clip_height > info.height)
        ending = ENDING_WRONG_SIZE;
    else if (clip_width == info.width && clip_height == info.height && !output_name)
        ending = ENDING_NOT_CLIPPED;

    if (ending == ENDING_NONE) {
        if (start_x < 0)
            start_x = (info.width - clip_width) / 2;
        if (start_y < 0)
            start_y = (info.height - clip_height) / 2;
        const ImageWindow placed = {start_x, start_y, clip_width, clip_height};
        if (!image_window_inside(placed, info.width, info.height))
            ending = ENDING_CLIP_FAILED;
    }

    // The clip's band, or the whole clip for the pairs that hold it, is
    // obtained here, before any pixel is read: a clip there is no memory
    // for ends as one that does not fit, after the pass through the file.
    // A clip moved a band at a time may pass what one plane in memory can
    // hold, as long as its output format can describe it. One its format
    // cannot describe but a plane could hold fails its save, without a
    // pixel read (clip_run).
    Clip clip{};
    const std::unique_ptr<Clip, void (*)(Clip*)> clip_held(&clip, clip_free);
    if (ending == ENDING_NONE) {
        const ImageWindow placed = {start_x, start_y, clip_width, clip_height};
        Image shape{};
        shape.kind = info.kind;
        shape.width = clip_width;
        shape.height = clip_height;
        if (!clip_prepare(reader, placed, output, &clip) ||
            (!image_size_fits(clip_width, clip_height, info.kind) && !output.codec->accepts(shape)))
            ending = ENDING_CLIP_FAILED;
    }

    if (ending != ENDING_NONE) {
        const Reason clip_reason = reason_take();
        if (!load_pass(&reader)) {
            fprintf(stderr, "Error: unable to load image '%s'\n", input_name);
            reason_print(reason_take());
            return 0;
        }
        if (ending == ENDING_WRONG_SIZE)
            fprintf(stderr, "Error: wrong destination size %dx%d\n", clip_width, clip_height);
        else if (ending == ENDING_NOT_CLIPPED)
            printf("Not clipped : %s\n", input_name);
        else {
            fputs("Error: failed to do clip\n", stderr);
            reason_print_clip({start_x, start_y, clip_width, clip_height}, info.width, info.height,
                              clip_reason);
        }
        return 0;
    }

    if (info.more_pages > 0)
        warn_more_pages(input_name, info.more_pages);

    int ends_early = 0;
    const ClipOutcome outcome =
        clip_run(&reader, &clip, &output, &markers, input_name, &ends_early);
    load_close(&reader);
    clip_free(&clip);
    if (outcome == CLIP_LOAD_FAILED) {
        fprintf(stderr, "Error: unable to load image '%s'\n", input_name);
        reason_print(reason_take());
        return 0;
    }
    if (outcome == CLIP_SAVED) {
        printf("Done %s\n", output.name);
        return 1;
    }
    fprintf(stderr, "Error: unable to save image '%s'\n", output.name);
    reason_print(reason_take());
    return 0;
}
