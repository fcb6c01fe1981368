// PNG and JPEG decoding of canvas data from outside, with the system's libpng and libjpeg
// used so that an error in the data ends the decode instead of the process.

#include "canvas/core/CanvasDataSafety.h"

#include <csetjmp>
#include <cstdio>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>
#include <png.h>

namespace Quorvex::TheOrlith::CanvasDataSafety
{

namespace
{
    bool isWithinLimits (juce::int64 width, juce::int64 height)
    {
        return width > 0 && height > 0 && width <= maxImageSide && height <= maxImageSide
            && width * height <= maxImagePixels;
    }

    //==============================================================================
    // libpng reports an error by a long jump back to where decoding began. The functions
    // that set the jump points hold nothing that needs destroying: what they fill lives in
    // their callers.

    struct PngSource
    {
        const juce::uint8* data;
        size_t size, position;
    };

    void readPngBytes (png_structp png, png_bytep destination, png_size_t length)
    {
        auto* source = static_cast<PngSource*> (png_get_io_ptr (png));

        if (length > source->size - source->position)
            png_error (png, "the data ends early");

        std::memcpy (destination, source->data + source->position, length);
        source->position += length;
    }

    void onPngError (png_structp png, png_const_charp) { png_longjmp (png, 1); }
    void onPngWarning (png_structp, png_const_charp) {}

    struct PngHeader
    {
        png_uint_32 width = 0, height = 0;
        bool hasAlpha = false;
    };

    /** Reads up to the image data and sets the conversions to 8-bit RGBA rows. */
    bool readPngHeader (png_structp png, png_infop info, PngHeader& header)
    {
        if (setjmp (png_jmpbuf (png)) != 0)
            return false;

        png_read_info (png, info);

        int bitDepth = 0, colourType = 0;
        png_get_IHDR (png, info, &header.width, &header.height, &bitDepth, &colourType, nullptr, nullptr, nullptr);

        if (! isWithinLimits (header.width, header.height))
            return false;

        const bool transparentColour = png_get_valid (png, info, PNG_INFO_tRNS) != 0;
        header.hasAlpha = (colourType & PNG_COLOR_MASK_ALPHA) != 0 || transparentColour;

        if (bitDepth == 16)
            png_set_strip_16 (png);

        if (colourType == PNG_COLOR_TYPE_PALETTE || bitDepth < 8 || transparentColour)
            png_set_expand (png);

        if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA)
            png_set_gray_to_rgb (png);

        png_set_add_alpha (png, 0xff, PNG_FILLER_AFTER);
        png_set_interlace_handling (png);
        png_read_update_info (png, info);

        return png_get_rowbytes (png, info) == (png_size_t) header.width * 4;
    }

    /** Reads every row, then the rest of the file up to its end. */
    bool readPngRows (png_structp png, png_infop info, png_bytepp rows)
    {
        if (setjmp (png_jmpbuf (png)) != 0)
            return false;

        png_read_image (png, rows);
        png_read_end (png, info);
        return true;
    }

    juce::Image decodePng (const void* data, size_t size)
    {
        auto* png = png_create_read_struct (PNG_LIBPNG_VER_STRING, nullptr, onPngError, onPngWarning);

        if (png == nullptr)
            return {};

        auto* info = png_create_info_struct (png);
        PngSource source { static_cast<const juce::uint8*> (data), size, 0 };
        png_set_read_fn (png, &source, readPngBytes);

        PngHeader header;
        juce::Image image;

        if (info != nullptr && readPngHeader (png, info, header))
        {
            const auto stride = (size_t) header.width * 4;
            std::vector<juce::uint8> pixels (stride * header.height);
            std::vector<png_bytep> rows (header.height);

            for (size_t y = 0; y < rows.size(); ++y)
                rows[y] = pixels.data() + y * stride;

            if (readPngRows (png, info, rows.data()))
            {
                image = juce::Image (header.hasAlpha ? juce::Image::ARGB : juce::Image::RGB, (int) header.width,
                                     (int) header.height, header.hasAlpha);
                image.getProperties()->set ("originalImageHadAlpha", image.hasAlphaChannel());

                const juce::Image::BitmapData bitmap (image, juce::Image::BitmapData::writeOnly);

                // An ARGB image takes the colour premultiplied.
                for (int y = 0; y < (int) header.height; ++y)
                {
                    for (int x = 0; x < (int) header.width; ++x)
                    {
                        const auto* p = rows[(size_t) y] + x * 4;
                        bitmap.setPixelColour (
                            x, y, juce::Colour (p[0], p[1], p[2], image.hasAlphaChannel() ? p[3] : (juce::uint8) 0xff));
                    }
                }
            }
        }

        png_destroy_read_struct (&png, info != nullptr ? &info : nullptr, nullptr);
        return image;
    }

    //==============================================================================
    // libjpeg reports an error through its error manager, which jumps back to where
    // decoding began. The source ends the decode as an error when the data runs out.

    struct JpegErrors
    {
        jpeg_error_mgr manager;
        std::jmp_buf jump;
    };

    void onJpegError (j_common_ptr info) { std::longjmp (reinterpret_cast<JpegErrors*> (info->err)->jump, 1); }
    void onJpegMessage (j_common_ptr) {}
    void onJpegMessage (j_common_ptr, int) {}

    void startJpegSource (j_decompress_ptr) {}
    void endJpegSource (j_decompress_ptr) {}

    boolean refillJpegSource (j_decompress_ptr info)
    {
        ERREXIT (info, JERR_INPUT_EOF);
        return FALSE;
    }

    void skipJpegBytes (j_decompress_ptr info, long count)
    {
        if (count <= 0)
            return;

        if ((size_t) count > info->src->bytes_in_buffer)
            ERREXIT (info, JERR_INPUT_EOF);

        info->src->next_input_byte += count;
        info->src->bytes_in_buffer -= (size_t) count;
    }

    bool createJpeg (jpeg_decompress_struct& info, JpegErrors& errors)
    {
        if (setjmp (errors.jump) != 0)
            return false;

        jpeg_create_decompress (&info);
        return true;
    }

    /** Reads the header and starts the decompression into 8-bit RGB. */
    bool startJpeg (jpeg_decompress_struct& info, JpegErrors& errors)
    {
        if (setjmp (errors.jump) != 0)
            return false;

        if (jpeg_read_header (&info, TRUE) != JPEG_HEADER_OK)
            return false;

        info.out_color_space = JCS_RGB;
        jpeg_calc_output_dimensions (&info);

        if (! isWithinLimits (info.output_width, info.output_height) || info.output_components != 3)
            return false;

        return jpeg_start_decompress (&info) != FALSE;
    }

    /** Reads every row into the pixels, then the rest up to the end of the image. */
    bool readJpegRows (jpeg_decompress_struct& info, JpegErrors& errors, juce::uint8* pixels)
    {
        if (setjmp (errors.jump) != 0)
            return false;

        const auto stride = (size_t) info.output_width * 3;

        while (info.output_scanline < info.output_height)
        {
            JSAMPROW row = pixels + (size_t) info.output_scanline * stride;

            if (jpeg_read_scanlines (&info, &row, 1) != 1)
                return false;
        }

        return jpeg_finish_decompress (&info) != FALSE;
    }

    juce::Image decodeJpeg (const void* data, size_t size)
    {
        jpeg_decompress_struct info {};
        JpegErrors errors {};
        info.err = jpeg_std_error (&errors.manager);
        errors.manager.error_exit = onJpegError;
        errors.manager.output_message = onJpegMessage;
        errors.manager.emit_message = onJpegMessage;

        if (! createJpeg (info, errors))
            return {};

        jpeg_source_mgr source {};
        source.next_input_byte = static_cast<const JOCTET*> (data);
        source.bytes_in_buffer = size;
        source.init_source = startJpegSource;
        source.fill_input_buffer = refillJpegSource;
        source.skip_input_data = skipJpegBytes;
        source.resync_to_restart = jpeg_resync_to_restart;
        source.term_source = endJpegSource;
        info.src = &source;

        juce::Image image;

        if (startJpeg (info, errors))
        {
            std::vector<juce::uint8> pixels ((size_t) info.output_width * 3 * info.output_height);

            if (readJpegRows (info, errors, pixels.data()))
            {
                image = juce::Image (juce::Image::RGB, (int) info.output_width, (int) info.output_height, false);
                image.getProperties()->set ("originalImageHadAlpha", false);

                const juce::Image::BitmapData bitmap (image, juce::Image::BitmapData::writeOnly);

                for (int y = 0; y < image.getHeight(); ++y)
                {
                    for (int x = 0; x < image.getWidth(); ++x)
                    {
                        const auto* p = pixels.data() + ((size_t) y * info.output_width + (size_t) x) * 3;
                        bitmap.setPixelColour (x, y, juce::Colour (p[0], p[1], p[2]));
                    }
                }
            }
        }

        jpeg_destroy_decompress (&info);
        return image;
    }
}

// As JUCE tells its formats apart (its PNG reader looks at bytes 1 to 3 only), so that
// nothing JUCE would hand to its PNG or JPEG loader gets past these.
bool isPng (const void* data, size_t size)
{
    const auto* p = static_cast<const juce::uint8*> (data);
    return p != nullptr && size >= 4 && p[1] == 'P' && p[2] == 'N' && p[3] == 'G';
}

bool isJpeg (const void* data, size_t size)
{
    const auto* p = static_cast<const juce::uint8*> (data);
    return p != nullptr && size >= 3 && p[0] == 0xff && p[1] == 0xd8 && p[2] == 0xff;
}

juce::Image decodePngOrJpeg (const void* data, size_t size)
{
    if (isPng (data, size))
        return decodePng (data, size);

    if (isJpeg (data, size))
        return decodeJpeg (data, size);

    return {};
}

} // namespace Quorvex::TheOrlith::CanvasDataSafety
