#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Quorvex::Platform
{

/** Section-header sizing for popup-menu look-and-feels on JUCE 7.0.5.

    JUCE 7.0.5 has no look-and-feel query for the size of a section header: the header
    item asks getIdealPopupMenuItemSizeWithOptions with a standard item height of -1 and
    then grows the answer by half its height and a quarter of its width. A look-and-feel
    that wants a header of an exact size recognises that request and answers with a size
    that JUCE's growth turns into the wanted one.
*/
struct PopupMenuSectionHeaderSize
{
    /** The standard item height with which a 7.0.5 section header asks for its size. */
    static constexpr int headerRequestItemHeight = -1;

    static bool isHeaderRequest (bool isSeparator, int standardItemHeight) noexcept
    {
        return ! isSeparator && standardItemHeight == headerRequestItemHeight;
    }

    /** The width and height JUCE 7.0.5 makes of an answer for a section header. */
    static int grownWidth (int width) noexcept { return width + width / 4; }
    static int grownHeight (int height) noexcept { return height + height / 2; }

    /** The smallest answer that JUCE grows to the wanted size or, where no answer lands on
        it exactly, to the smallest size above it. */
    static void toHeaderRequestAnswer (int wantedWidth, int wantedHeight, int& width, int& height) noexcept
    {
        width = smallestAnswer (wantedWidth, grownWidth);
        height = smallestAnswer (wantedHeight, grownHeight);
    }

private:
    template <typename Grow> static int smallestAnswer (int wanted, Grow grow) noexcept
    {
        if (wanted <= 0)
            return 0;

        int answer = (wanted * 2) / 3; // below both inverses; growth is monotonic

        while (grow (answer) < wanted)
            ++answer;

        return answer;
    }
};

} // namespace Quorvex::Platform
