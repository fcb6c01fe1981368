#include "module-editor/ButtonList.h"
#include "module-editor/CircularStepSequencer.h"
#include "module-editor/CppFxModuleEditor.h"
#include "module-editor/EditorOverlays.h"
#include "module-editor/MultibandGrMeterDisplay.h"
#include "module-editor/OversamplingEnabledButton.h"
#include "module-editor/look-and-feels/InfiniteStitchSvg.h"

// The layout: a meter column at the right (header controls, the sidechain toggle, the meters,
// the gain-reduction read-out, the oversampling button), an optional send-name row at the
// top, and the elements either alone in the middle or in a grid of two rows and equal
// columns, each element in the cell of its order. Every size follows the editor's height
// or the grid's cells, so the editor scales as a whole; an element takes no more room than
// its cell has, so nothing overlaps and nothing leaves the editor. In a cell an element
// stacks its widget, its value (for sliders) and its caption, centred as one block.
//
// Sizes are computed in single precision in the written order and truncated where an int
// is needed, so that every size is reproducible to the pixel.

namespace Quorvex::FxRack
{

namespace
{
    using Kind = ModuleUiElementInfo::WidgetKind;

    int trunc (float v) { return (int) v; }

    juce::String sliderType (const ModuleUiElementInfo& info)
    {
        return info.hasStyleKey ? info.styleKey : juce::String ("knob");
    }

    juce::String listType (const ModuleUiElementInfo& info)
    {
        return info.hasStyleKey ? info.styleKey : juce::String ("list");
    }

    /** A drawable's size as its component has it, or its art's bounds. */
    juce::Rectangle<float> sizeOf (const juce::Drawable& d)
    {
        if (d.getWidth() > 0 && d.getHeight() > 0)
            return d.getLocalBounds().toFloat();

        return d.getDrawableBounds();
    }

    template <typename Delegate> Delegate* delegateOf (juce::Component* component)
    {
        if (auto* base = dynamic_cast<LAFBase*> (&component->getLookAndFeel()))
            return dynamic_cast<Delegate*> (base->delegate.get());

        return nullptr;
    }

    juce::Rectangle<int> centredIn (juce::Rectangle<int> c, int w, int h)
    {
        return { c.getX() + c.getWidth() / 2 - w / 2, c.getY() + c.getHeight() / 2 - h / 2, w, h };
    }

    // Proportions of the editor's height.
    constexpr float captionHeightOfEditor = 0.038f; // caption font
    constexpr float minimumCaptionHeight = 9.5f;
    constexpr float meterColumnOfEditor = 0.13f;
    constexpr float iconOfEditor = 0.06f;
    constexpr float gapOfEditor = 0.01f;
    constexpr float meterOfEditor = 0.04f;
    constexpr float reductionBarOfEditor = 0.013f;
    constexpr float readOutOfEditor = 0.07f;
    constexpr float lockOfEditor = 0.075f;
    constexpr float sendNameWidthOfEditor = 170.0f / 300.0f;

    // A value label's font is 0.6 of its height; the value shows as large as the captions.
    constexpr float valueFontOfLabel = 0.6f;
}

void CppFxModuleEditor::resized()
{
    layoutModuleUiElements ({ 1, 1, juce::jmax (0, getWidth() - 2), juce::jmax (0, getHeight() - 2) });
}

void CppFxModuleEditor::addCaption (const juce::String& text, juce::Rectangle<int> bounds, juce::Component* owner)
{
    captions.add ({ text, bounds });
    captionOwners.add (owner);
}

void CppFxModuleEditor::layoutModuleUiElements (juce::Rectangle<int> area)
{
    cellBounds.clear();
    captions.clear();
    captionOwners.clear();
    elementRegions.clear();
    emptyMessageArea = {};
    layoutAreaF = area.toFloat();
    layoutArea = area;
    fullLayoutArea = area;

    const auto aw = area.getWidth();
    const auto Hf = (float) getHeight();

    captionTextHeight = juce::jmax (minimumCaptionHeight, captionHeightOfEditor * Hf);
    valueLabelHeight = juce::roundToInt (captionTextHeight / valueFontOfLabel);
    layoutGap = juce::jmax (2, trunc (gapOfEditor * Hf));

    // The meter column at the right.
    const auto w1 = aw - juce::jmin (aw, 2);
    const auto sc = juce::jmin (w1, juce::jmax (19, trunc (meterColumnOfEditor * Hf)));
    layoutArea.setWidth (w1 - sc);
    meterColumn = { area.getX() + w1 - sc, area.getY(), sc, area.getHeight() };
    placeMeterColumn();

    if (overlay != nullptr)
    {
        overlay->setBounds (fullLayoutArea);
        overlay->resized();
    }

    // The send-name row.
    if (sendNameLabel != nullptr)
    {
        layoutArea.removeFromTop (1);
        const auto rowY = layoutArea.getY();
        const auto lh = juce::jmin (layoutArea.getHeight(), trunc (Hf * 0.15f));
        layoutArea.removeFromTop (lh);
        layoutArea.removeFromTop (1);
        const auto width =
            juce::jmax (0, trunc (juce::jmin ((float) layoutArea.getWidth() * 0.75f, sendNameWidthOfEditor * Hf)));
        sendNameLabel->setBounds (layoutArea.getX() + layoutArea.getWidth() / 2 - width / 2, rowY, width, lh);
        sendNameLabel->setFont (
            getInterBoldFont().withHeight (juce::jmin (0.5f * (float) lh, 1.6f * captionTextHeight)));
        sendNameLabel->setMinimumHorizontalScale (0.7f);
    }

    // The panel strip lies behind the send-name field; without one it is not shown.
    if (stitchGraphic != nullptr)
    {
        stitchGraphic->setBounds (sendNameLabel != nullptr ? sendNameLabel->getBounds() : juce::Rectangle<int>());
        stitchGraphic->setVisible (sendNameLabel != nullptr && sendNameLabel->isVisible());
    }

    const auto entries =
        backend != nullptr ? backend->getModuleUiElementsInLayoutOrder() : juce::Array<ModuleUiElementEntry>();
    auto madeVisible = false;

    for (const auto& entry : entries)
    {
        if (entry.component != nullptr && entry.info.isValid && entry.info.id == "neuralAmpLoader/stereo")
        {
            entry.component->setVisible (true);
            madeVisible = true;
        }
    }

    if (madeVisible)
        updateLockButtonsVisibility();

    int counted = 0;
    const ModuleUiElementEntry* single = nullptr;

    for (const auto& entry : entries)
    {
        const auto& info = entry.info;

        if (entry.component != nullptr && info.isValid && info.visible && ! info.hasAlternativeText && ! info.hidden
            && info.id != "device/enabled" && info.id != "enabled")
        {
            ++counted;
            single = &entry;
        }
    }

    if (counted == 1)
        placeSingle (*single);
    else
        placeGrid (entries);

    // A module without any control (its one setting is the rack's) shows what it is.
    if (counted == 0 && circularStepSequencer == nullptr)
        emptyMessageArea =
            juce::Rectangle<int> (fullLayoutArea.getX(), fullLayoutArea.getY(),
                                  layoutArea.getRight() - fullLayoutArea.getX(), fullLayoutArea.getHeight())
                .reduced (layoutGap * 4);

    placeLocks (entries);
    placeStepSequencer();
    updateValueLabelsVisibility();
}

//==============================================================================
void CppFxModuleEditor::placeMeterColumn()
{
    const auto Hf = (float) getHeight();
    const auto col = meterColumn;
    const auto cx = col.getX() + col.getWidth() / 2;
    const auto gap = layoutGap;
    const auto icon = juce::jmax (0, juce::jmin (col.getWidth() - 4, trunc (iconOfEditor * Hf)));

    // Header controls, top down.
    auto y = col.getY() + gap;

    for (auto* c : std::initializer_list<juce::Component*> { &randomizeStrengthSlider, &randomizeButton, &lockButton })
    {
        c->setBounds (cx - icon / 2, y, icon, icon);
        y += icon + gap;
    }

    // The sidechain panel's toggle under them.
    overlayToggleArea = {};

    if (overlay != nullptr && overlay->hasToggleButton)
    {
        const auto th = trunc (1.5f * (float) icon);
        const auto tw = juce::jmin (col.getWidth(), trunc (overlay->getToggleAspectRatio() * (float) th));
        overlayToggleArea = { cx - tw / 2, y, tw, th };
        y += th + gap;
    }

    // The oversampling button at the bottom, the read-out above it.
    auto bottom = col.getBottom() - gap;

    if (oversamplingButton != nullptr)
    {
        oversamplingButton->setBounds (cx - icon / 2, bottom - icon, icon, icon);
        bottom -= icon + gap;
    }

    if (gainReductionValueBox != nullptr)
    {
        const auto rh = trunc (readOutOfEditor * Hf);
        gainReductionValueBox->setBounds (col.getX(), bottom - rh, col.getWidth(), rh);
        bottom -= rh + gap;
    }

    // The meters between: the gain reduction's thin bar left of the level meter.
    const auto meterH = juce::jmax (0, bottom - y);
    const auto meterW = juce::jmax (0, juce::jmin (col.getWidth() - 6, trunc (meterOfEditor * Hf)));
    const auto barW = gainReductionMeter != nullptr ? juce::jmax (2, trunc (reductionBarOfEditor * Hf)) : 0;
    auto x = cx - (meterW + (barW > 0 ? gap + barW : 0)) / 2;

    if (gainReductionMeter != nullptr)
    {
        gainReductionMeter->setBounds (x, y, barW, meterH);
        x += barW + gap;
    }

    if (levelMeter != nullptr)
        levelMeter->setBounds (x, y, meterW, meterH);
}

//==============================================================================
int CppFxModuleEditor::captionLinesFor (const juce::Array<ModuleUiElementEntry>& entries, int width) const
{
    const auto font = getRobotoRegularFont().withHeight (captionTextHeight);
    const auto room = (float) juce::jmax (1, width);

    for (const auto& entry : entries)
        if (entry.component != nullptr && entry.info.isValid && font.getStringWidthFloat (entry.info.label) > room)
            return 2;

    return 1;
}

CppFxModuleEditor::CellStack CppFxModuleEditor::stackIn (juce::Rectangle<int> cell) const
{
    const auto gap = layoutGap;
    const auto stack = knobSize + gap + valueLabelHeight + captionBoxHeight;
    const auto top = cell.getY() + (cell.getHeight() - stack) / 2;
    const auto valueWidth = juce::jmax (0, juce::jmin (cell.getWidth() - 2, trunc (3.6f * (float) valueLabelHeight)));
    const auto inset = juce::jmax (1, juce::jmin (5, cell.getWidth() / 16));

    CellStack s;
    s.face = { cell.getX(), top, cell.getWidth(), knobSize + gap + valueLabelHeight };
    s.knob = { cell.getX() + (cell.getWidth() - knobSize) / 2, top, knobSize, knobSize };
    s.value = { cell.getX() + (cell.getWidth() - valueWidth) / 2, top + knobSize + gap, valueWidth, valueLabelHeight };
    s.caption = { cell.getX() + inset, top + knobSize + gap + valueLabelHeight,
                  juce::jmax (0, cell.getWidth() - 2 * inset), captionBoxHeight };
    return s;
}

void CppFxModuleEditor::placeSingle (const ModuleUiElementEntry& entry)
{
    const auto& info = entry.info;
    const auto s = trunc ((float) layoutArea.getHeight() * 0.5f);
    const auto x = fullLayoutArea.getX() + fullLayoutArea.getWidth() / 2 - s / 2;

    if (info.widgetKind == Kind::list && listType (info) == "buttonListVertical")
    {
        cellBounds.add ({ x, layoutArea.getY(), s, layoutArea.getHeight() });

        if (auto* list = findButtonListFor (entry.component))
        {
            list->maxButtonHeight = 0;
            list->setBounds (x, layoutArea.getY(), s, layoutArea.getHeight());
        }

        return;
    }

    // One cell, centred in the whole area, as wide as a grid cell whose knob is s.
    const auto cellW = juce::jmin (layoutArea.getWidth(), trunc ((float) s / 0.55f));
    const juce::Rectangle<int> cell (fullLayoutArea.getX() + fullLayoutArea.getWidth() / 2 - cellW / 2,
                                     layoutArea.getY(), cellW, layoutArea.getHeight());
    cellBounds.add (cell);

    captionLines = captionLinesFor ({ entry }, cell.getWidth() - 10);
    captionBoxHeight = captionLines * (int) std::ceil (captionTextHeight) + 2;
    knobSize = juce::jmax (0, juce::jmin (s, cell.getHeight() - 3 * layoutGap - valueLabelHeight - captionBoxHeight));

    if (! info.hasAlternativeText)
        placeEntry (entry, 0, cell, layoutArea.getBottom());
}

void CppFxModuleEditor::placeGrid (const juce::Array<ModuleUiElementEntry>& entries)
{
    // The number of two-cell columns, up to the last visible order.
    juce::Array<ModuleUiElementInfo> visible;

    for (const auto& e : moduleUiInfo.elements)
        if (e.visible)
            visible.add (e);

    std::stable_sort (visible.begin(), visible.end(), [] (const ModuleUiElementInfo& a, const ModuleUiElementInfo& b) {
        if (a.isValid != b.isValid)
            return a.isValid;

        return a.order < b.order;
    });

    int columns = 2;

    if (! visible.isEmpty())
    {
        auto m = visible.getLast().order;

        for (const auto& channel : moduleUiInfo.outputs)
            if (channel.secondaryMeter && channel.meterGroup >= 0)
                m = juce::jmax (m, channel.meterGroup);

        auto cols = ((m | 1) + 1) >> 1;
        const auto& last = visible.getLast();
        const auto L =
            ((last.order & 1) != 0 && visible.size() > 2) ? visible[visible.size() - 2] : findModuleUiElement ({}, {});

        if (last.hasStyleKey && last.styleKey == "sliderHorizontal")
            ++cols;
        else if (L.isValid && L.hasStyleKey && L.styleKey == "sliderHorizontal")
            ++cols;

        columns = cols >= 3 ? cols : 2;
    }

    const auto halfH = (float) layoutArea.getHeight() * 0.5f;
    const auto topH = juce::jmin (layoutArea.getHeight(), trunc (halfH));
    auto upper = layoutArea.withHeight (topH);
    layoutArea = { layoutArea.getX(), layoutArea.getY() + topH, layoutArea.getWidth(), layoutArea.getHeight() - topH };
    auto lower = layoutArea;
    const auto colW = layoutArea.getWidth() / columns;

    for (int col = 0; col < columns; ++col)
    {
        cellBounds.add (upper.removeFromLeft (juce::jmin (colW, upper.getWidth())));
        cellBounds.add (lower.removeFromLeft (juce::jmin (colW, lower.getWidth())));
    }

    // The band meters stand in the cell of their first band; three of them reach from the
    // level meter's top to 13 pixels below its bottom, for their labels.
    if (multibandGainReductionDisplay != nullptr)
    {
        const auto i = multibandGainReductionDisplay->firstBandOrder;

        if (i >= 0 && i < cellBounds.size())
        {
            auto b = cellBounds[i];

            if (multibandGainReductionDisplay->getNumMeters() == 3 && levelMeter != nullptr)
                b = b.withY (levelMeter->getY()).withHeight (levelMeter->getHeight() + 13);

            multibandGainReductionDisplay->setBounds (b);
        }
    }

    // One stack for every cell: the knob as large as the cell's width and height allow,
    // its value and its caption under it.
    const auto rowH = juce::jmin (topH, layoutArea.getHeight());
    const auto inset = juce::jmax (1, juce::jmin (5, colW / 16));
    captionLines = captionLinesFor (entries, colW - 2 * inset);
    captionBoxHeight = captionLines * (int) std::ceil (captionTextHeight) + 2;
    knobSize = juce::jmax (
        0, juce::jmin (trunc (0.55f * (float) colW), rowH - 3 * layoutGap - valueLabelHeight - captionBoxHeight));

    const auto gridBottom = layoutArea.getBottom();

    for (const auto& entry : entries)
    {
        const auto& info = entry.info;

        if (entry.component == nullptr || ! info.isValid || info.order < 0 || info.order >= cellBounds.size()
            || info.hasAlternativeText)
            continue;

        placeEntry (entry, info.order, cellBounds[info.order], gridBottom);
    }
}

void CppFxModuleEditor::placeEntry (const ModuleUiElementEntry& entry, int cellIndex, juce::Rectangle<int> cell,
                                    int gridBottom)
{
    const auto& info = entry.info;
    auto* component = entry.component;
    const auto stack = stackIn (cell);
    const auto gap = layoutGap;

    const auto placeValueLabel = [this, component] (juce::Rectangle<int> bounds) {
        if (auto* label = findValueLabel (component))
            label->setBounds (bounds);
    };

    if (info.widgetKind == Kind::plain)
    {
        const auto type = sliderType (info);

        if (type.containsIgnoreCase ("knob"))
        {
            component->setBounds (stack.knob);
            placeValueLabel (stack.value);
            addCaption (info.label, stack.caption, component);
            elementRegions[component] = cell;
        }
        else if (type.containsIgnoreCase ("sliderHorizontal"))
        {
            if (auto* laf = delegateOf<HorizontalSliderLAF> (component))
            {
                // Centred on the cell's right edge (it reaches into the column to its right),
                // standing on its value.
                const auto Di = trunc (0.7f * (2.0f * (float) cell.getWidth()));
                const auto h = juce::jmin (laf->getHeightForWidth (Di), stack.knob.getHeight());
                const auto x = cell.getRight() - Di / 2;
                component->setBounds (x, stack.knob.getBottom() - h, Di, h);
                placeValueLabel (stack.value.withX (cell.getRight() - stack.value.getWidth() / 2));
                addCaption (info.label, { x, stack.caption.getY(), Di, stack.caption.getHeight() }, component);
                elementRegions[component] = cell.withWidth (2 * cell.getWidth());
            }
        }
        else if (type.containsIgnoreCase ("sliderVertical"))
        {
            if (auto* laf = dynamic_cast<VerticalSliderLAF*> (delegateOf<HorizontalSliderLAF> (component)))
            {
                // An upper-row slider reaches down through the cell below it, whose value
                // and caption places it takes.
                auto below = stack;
                auto region = cell;

                if ((cellIndex & 1) == 0 && cellIndex + 1 < cellBounds.size())
                {
                    below = stackIn (cellBounds[cellIndex + 1]);
                    region = cell.getUnion (cellBounds[cellIndex + 1]);
                }

                const auto top = stack.knob.getY();
                const auto h = juce::jmax (0, below.value.getY() - gap - top);
                const auto w = juce::jmin (cell.getWidth(), laf->getWidthForHeight (h));
                component->setBounds (cell.getX() + cell.getWidth() / 2 - w / 2, top, w, h);
                placeValueLabel (below.value);
                addCaption (info.label, below.caption, component);
                elementRegions[component] = region;
            }
        }
        else if (type.containsIgnoreCase ("valueBox"))
        {
            component->setBounds (-1000, -1000, 100, 100);

            if (auto* label = (backend != nullptr ? backend->getSliderLabel (info) : nullptr))
            {
                const auto lh = juce::jmin (trunc ((float) cell.getHeight() * 0.3f),
                                            trunc (1.7f * (float) valueLabelHeight), stack.face.getHeight());
                const auto lw = juce::jmax (0, juce::jmin (trunc ((float) lh * 2.6f), cell.getWidth() - 2 * gap));
                label->setBounds (centredIn (stack.face, lw, lh));
                addCaption (info.label, stack.caption, label);
                elementRegions[label] = cell;
                elementRegions[component] = cell;
            }
        }
    }
    else if (info.widgetKind == Kind::toggle)
    {
        if (auto* laf = delegateOf<DrawableButtonLAF> (component))
        {
            // As wide over high as its icon, as high as a caption line and a half.
            auto ratio = 2.0f;

            for (size_t i = 0; i < 4; ++i)
            {
                if (const auto& d = laf->drawables[i]; d != nullptr)
                {
                    const auto size = sizeOf (*d);

                    if (size.getHeight() > 0.0f)
                        ratio = size.getWidth() / size.getHeight();

                    break;
                }
            }

            auto th = juce::jmin (trunc (1.6f * captionTextHeight), stack.face.getHeight());
            auto tw = trunc (ratio * (float) th);
            const auto maxW = trunc (0.9f * (float) cell.getWidth());

            if (tw > maxW && ratio > 0.0f)
            {
                tw = maxW;
                th = trunc ((float) tw / ratio);
            }

            component->setBounds (centredIn (stack.face, tw, th));
            addCaption (info.label, stack.caption, component);
            elementRegions[component] = cell;
        }
    }
    else if (info.widgetKind == Kind::list)
    {
        const auto type = listType (info);

        if (type == "list")
        {
            if (auto* laf = delegateOf<ComboBoxLAF> (component))
            {
                // Two caption lines high; 0.7 of the column wide, or as wide as the body's
                // proportions make that height where the column allows, and no wider than
                // five times its height.
                auto ratio = 0.35f;

                if (laf->backgroundNormal != nullptr)
                {
                    const auto size = sizeOf (*laf->backgroundNormal);

                    if (size.getWidth() > 0.0f)
                        ratio = size.getHeight() / size.getWidth();
                }

                const auto A = 0.7f * (float) cell.getWidth();
                const auto height = juce::jmin (trunc (2.0f * captionTextHeight), stack.face.getHeight());
                const auto room = stack.caption.getWidth();
                const auto width =
                    juce::jmin (juce::jmax (trunc (A), trunc ((float) height / ratio)), room, 5 * height);
                component->setBounds (centredIn (stack.face, width, height));
                addCaption (info.label, stack.caption, component);
                elementRegions[component] = cell;
            }
        }
        else if (type == "buttonListVertical")
        {
            if (auto* list = findButtonListFor (component))
            {
                list->maxButtonHeight = trunc (2.2f * captionTextHeight);
                list->setBounds (cell.getX(), juce::jmin (cell.getY(), gridBottom), cell.getWidth(),
                                 juce::jmax (0, gridBottom - cell.getY()));
                elementRegions[list] = list->getBounds();
                elementRegions[component] = list->getBounds();
            }
        }
    }
}

//==============================================================================
void CppFxModuleEditor::placeLocks (const juce::Array<ModuleUiElementEntry>& entries)
{
    // A lock sits on a corner of its element, inside the cells the element uses.
    const auto Hf = (float) getHeight();
    const auto u = lockOfEditor * Hf;

    for (const auto& entry : entries)
    {
        const auto& info = entry.info;

        if (entry.component == nullptr || ! info.isValid || ! entry.component->isVisible() || info.hasAlternativeText)
            continue;

        const auto it = lockButtonsByParameterId.find (info.id);

        if (it == lockButtonsByParameterId.end() || it->second == nullptr)
            continue;

        juce::Component* target = entry.component;
        auto a = 0.0f, b = 0.0f;

        if (info.widgetKind == Kind::plain)
        {
            const auto type = sliderType (info);

            if (type.contains ("knob"))
            {
                a = -0.2f * u;
            }
            else if (type.containsIgnoreCase ("sliderHorizontal"))
            {
                a = -0.2f * u;
                b = -1.2f * u;
            }
            else if (type.containsIgnoreCase ("sliderVertical"))
            {
                a = 0.5f * u;
                b = 0.45f * u;
            }
            else if (type.containsIgnoreCase ("valueBox"))
            {
                target = (backend != nullptr ? backend->getSliderLabel (info) : nullptr);
                a = -0.2f * u;
                b = -1.4f * u;

                if (target == nullptr)
                    continue;
            }
        }
        else if (info.widgetKind == Kind::toggle)
        {
            a = 0.4f * u;
            b = 0.95f * u;
        }
        else if (info.widgetKind == Kind::list)
        {
            const auto type = listType (info);

            if (type == "list")
            {
                b = -1.1f * u;
            }
            else if (type == "buttonListVertical")
            {
                if (auto* list = findButtonListFor (entry.component))
                    target = list;

                b = 0.5f * u;
            }
        }

        const auto region = elementRegions.count (target) != 0 ? elementRegions[target] : getLocalBounds();
        const auto L = juce::jmin (trunc (u), region.getWidth(), region.getHeight());
        const auto bounds = target->getBounds();
        const juce::Rectangle<int> lock (trunc ((float) bounds.getRight() + a) - L / 2,
                                         trunc ((float) bounds.getY() + b) - L / 2, L, L);
        it->second->setBounds (lock.constrainedWithin (region));
    }
}

void CppFxModuleEditor::placeStepSequencer()
{
    if (circularStepSequencer == nullptr)
        return;

    const auto cellOr = [this] (int i) {
        return i >= 0 && i < cellBounds.size() ? cellBounds[i] : juce::Rectangle<int>();
    };
    const auto i = circularStepSequencer->firstStepOrder;
    const auto x = cellOr (i).getX(), y = cellOr (i).getY();
    const auto right = cellOr (i + 2).getRight(), bottom = cellOr (i + 1).getBottom();
    circularStepSequencer->setBounds (x, y, right - x, bottom - y);

    if (circularStepSequencerLockButton != nullptr)
    {
        const auto L = trunc (lockOfEditor * (float) getHeight());
        circularStepSequencerLockButton->setBounds (x + (right - x) / 2 - L / 2, y + (bottom - y) / 2 - L / 2, L, L);
    }
}

//==============================================================================
void CppFxModuleEditor::paintOverChildren (juce::Graphics& g)
{
    g.setFont (getRobotoRegularFont().withHeight (captionTextHeight));
    g.setColour (juce::Colour (0xff998d8d));

    for (int j = 0; j < juce::jmin (captions.size(), captionOwners.size()); ++j)
    {
        auto* owner = captionOwners[j];

        if (owner == nullptr || ! owner->isVisible() || ! owner->isShowing())
            continue;

        const auto& caption = captions.getReference (j);

        if (caption.text.isNotEmpty())
            g.drawFittedText (caption.text, caption.bounds, juce::Justification::centredTop, captionLines, 0.9f);
    }

    if (! emptyMessageArea.isEmpty())
    {
        auto area = emptyMessageArea;
        const auto titleHeight = 1.5f * captionTextHeight;
        g.setColour (juce::Colour (0xffd9d9d9));
        g.setFont (getInterBoldFont().withHeight (titleHeight));
        g.drawFittedText (moduleUiInfo.displayName,
                          area.removeFromTop (area.getHeight() / 2).withTrimmedBottom (layoutGap),
                          juce::Justification::centredBottom, 1);
        g.setColour (juce::Colour (0xff998d8d));
        g.setFont (getRobotoRegularFont().withHeight (captionTextHeight));
        g.drawFittedText (moduleUiInfo.description, area.withTrimmedTop (layoutGap), juce::Justification::centredTop, 4,
                          0.9f);
    }
}

} // namespace Quorvex::FxRack
