#include "module-editor/ButtonList.h"
#include "module-editor/CircularStepSequencer.h"
#include "module-editor/CppFxModuleEditor.h"
#include "module-editor/EditorOverlays.h"
#include "module-editor/MultibandGrMeterDisplay.h"
#include "module-editor/OversamplingEnabledButton.h"
#include "module-editor/look-and-feels/InfiniteStitchSvg.h"

#include <cmath>

// The layout: a thin meter column at the right edge, an optional send-name row at the top,
// and the elements either alone in the middle (the single layout) or in a grid of two rows
// and equal columns, each element in the cell of its order, sized and shifted by its kind
// and type; a caption under each placed element, its value label on the caption, lock
// buttons on the elements' corners, the step sequencer and the oversampling button.
//
// Sizes are fractions of the editor's height or of the grid's cells, computed in single
// precision in the written order and truncated where an int is needed, so that every size
// is reproducible to the pixel. Components a run does not reach keep their bounds.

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

    /** A drawable's size as its component has it; its art's bounds while it has none. */
    juce::Rectangle<float> componentSizeOf (const juce::Drawable& d)
    {
        if (d.getWidth() > 0 && d.getHeight() > 0)
            return { (float) d.getWidth(), (float) d.getHeight() };

        return d.getDrawableBounds().withZeroOrigin();
    }

    /** The delegate of the component's look, when that look is the forwarding class. */
    template <typename Look, typename Delegate> Delegate* delegateOf (juce::Component* component)
    {
        if (auto* look = dynamic_cast<Look*> (&component->getLookAndFeel()))
            return dynamic_cast<Delegate*> (look->delegate.get());

        return nullptr;
    }

    juce::Rectangle<int> bottomCaptionOf (juce::Rectangle<int> cell, float Hf)
    {
        const auto capH = juce::jmin (cell.getHeight(), trunc (0.05f * Hf));
        return { cell.getX(), cell.getBottom() - capH, cell.getWidth(), capH };
    }

    // The header controls sit in a row at the editor's top right (the layout's own rules
    // give them no place): icons of this share of the editor's height, two pixels apart.
    constexpr float headerIconOfEditor = 0.045f;
    constexpr int headerGap = 2;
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
    // 1. Reset.
    cellBounds.clear();
    captions.clear();
    captionOwners.clear();
    layoutAreaF = area.toFloat();
    layoutArea = area;
    fullLayoutArea = area;

    const auto Hf = (float) getHeight();
    const auto ax = area.getX(), ay = area.getY(), aw = area.getWidth(), ah = area.getHeight();

    // 2. The meter column: never wider than 19 pixels.
    const auto w1 = aw - juce::jmin (aw, 2);
    const auto c = juce::jmin (w1, 19);
    layoutArea.setWidth (w1 - c);

    const auto colX = ax + w1 - c + 3;
    const auto meterY = ay + 35;
    const auto meterW = juce::jmax (0, c - 6);
    const auto meterH = juce::jmax (0, ah - 70);

    if (levelMeter != nullptr)
        levelMeter->setBounds (colX, meterY, meterW, meterH);

    if (gainReductionMeter != nullptr)
    {
        const auto gx = colX + trunc ((float) meterW * -0.65f);
        gainReductionMeter->setBounds (gx, meterY, 4, meterH);

        if (gainReductionValueBox != nullptr)
        {
            const auto X = (float) ah * 0.11f;
            const auto vbW = trunc (1.8f * X);
            const auto vbH = trunc (X);
            gainReductionValueBox->setBounds (
                gx - vbW / 2 + 2, trunc ((float) (meterY + meterH) + (float) vbH * 0.4f) - vbH / 2, vbW, vbH);
        }
    }

    if (overlay != nullptr)
        overlay->setBounds (fullLayoutArea);

    placeHeaderControls (ax + w1, ay);

    // 3. The send-name row.
    if (sendNameLabel != nullptr)
    {
        layoutArea.removeFromTop (1);
        const auto rowY = layoutArea.getY();
        const auto lh = juce::jmin (layoutArea.getHeight(), trunc (Hf * 0.15f));
        layoutArea.removeFromTop (lh);
        layoutArea.removeFromTop (1);
        const auto width = juce::jmax (0, trunc (juce::jmin ((float) layoutArea.getWidth() * 0.75f, 170.0f)));
        sendNameLabel->setBounds (layoutArea.getX() + layoutArea.getWidth() / 2 - width / 2, rowY, width, lh);
        sendNameLabel->setFont (getInterBoldFont().withHeight (0.5f * (float) lh));
        sendNameLabel->setMinimumHorizontalScale (0.7f);
    }

    // The panel strip lies behind the send-name field; without one it takes no room.
    if (stitchGraphic != nullptr)
    {
        stitchGraphic->setBounds (sendNameLabel != nullptr ? sendNameLabel->getBounds() : juce::Rectangle<int>());
        stitchGraphic->setVisible (sendNameLabel != nullptr && sendNameLabel->isVisible());
    }

    // 4. The elements, valid records first, then by order.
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

    // 5. Counting: the module's enable switches do not count.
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

    // 6 to 10.
    const auto valueLabelSign = counted == 1 ? 1.0f : -1.0f;

    if (counted == 1)
        placeSingle (*single);
    else
        placeGrid (entries);

    // 11. Value labels on the captions.
    const auto vh = trunc (0.1f * layoutAreaF.getHeight());
    const auto vw = trunc (0.1f * layoutAreaF.getHeight() * 2.75f);
    const auto off = trunc (valueLabelSign * (float) vh * 0.5f) - vh / 2;

    for (const auto& caption : captions)
    {
        for (int i = 0; i < valueLabelNames.size(); ++i)
        {
            if (valueLabelNames[i] == caption.text && i < valueLabels.size() && valueLabels[i] != nullptr)
            {
                // Moved into the area where a narrow edge column would put it partly outside.
                const auto& b = caption.bounds;
                const juce::Rectangle<int> bounds (b.getX() + b.getWidth() / 2 - vw / 2,
                                                   b.getY() + b.getHeight() / 2 + off, vw, vh);
                valueLabels[i]->setBounds (bounds.constrainedWithin (fullLayoutArea));
                break;
            }
        }
    }

    // 12 and 13.
    placeLocks (entries);
    placeStepSequencer();

    // 14. The oversampling button in the bottom right corner.
    if (oversamplingButton != nullptr)
    {
        const auto size = trunc (0.09f * Hf);
        const auto h = -0.5f * (0.09f * Hf);
        const auto x = trunc (((float) fullLayoutArea.getRight() + h) + (-0.026f * Hf)) - size / 2;
        const auto y = trunc (((float) fullLayoutArea.getBottom() + h) + (-0.05f * Hf)) - size / 2;
        oversamplingButton->setBounds (x, y, size, size);
    }

    updateValueLabelsVisibility();
}

//==============================================================================
void CppFxModuleEditor::placeHeaderControls (int right, int top)
{
    // Right-aligned at the top; left of the meter column while the sidechain panel's toggle
    // stands at the column's top.
    const auto icon = juce::jmax (0, trunc (headerIconOfEditor * (float) getHeight()));
    auto x = right;

    if (auto* sidechain = dynamic_cast<SidechainInputOverlay*> (overlay.get());
        sidechain != nullptr && overlay->isVisible())
        x = juce::jmin (x, layoutArea.getRight());

    for (auto* control :
         std::initializer_list<juce::Component*> { &lockButton, &randomizeButton, &randomizeStrengthSlider })
    {
        x -= icon;
        control->setBounds (x, top, icon, icon);
        x -= headerGap;
    }
}

void CppFxModuleEditor::placeSingle (const ModuleUiElementEntry& entry)
{
    // 6. One element: a square half as high as the area under the send-name row, centred
    // in the whole area (meter column included).
    const auto& info = entry.info;
    const auto Hf = (float) getHeight();
    const auto s = trunc ((float) layoutArea.getHeight() * 0.5f);
    const auto x = fullLayoutArea.getX() + fullLayoutArea.getWidth() / 2 - s / 2;
    const auto y = fullLayoutArea.getY() + fullLayoutArea.getHeight() / 2 - s / 2;
    cellBounds.add ({ x, y, s, s });

    if (info.widgetKind == Kind::list)
    {
        if (listType (info) == "buttonListVertical")
            if (auto* list = findButtonListFor (entry.component))
                list->setBounds (x, layoutArea.getY(), s, layoutArea.getHeight());

        return;
    }

    if (info.hasAlternativeText)
        return;

    // The caption's factor is negative: its height is negative and its baseline lies about
    // 0.11 of the editor's height below the square.
    entry.component->setBounds (x, y, s, s);
    const auto cap = juce::jmin (s, trunc (-0.11f * Hf));
    addCaption (info.label, { x, y + s - cap, s, cap }, entry.component);
}

void CppFxModuleEditor::placeGrid (const juce::Array<ModuleUiElementEntry>& entries)
{
    const auto Hf = (float) getHeight();

    // 7. The number of two-cell columns, up to the last visible order.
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

        // A horizontal slider reaches into the column to its right.
        if (last.hasStyleKey && last.styleKey == "sliderHorizontal")
            ++cols;
        else if (L.isValid && L.hasStyleKey && L.styleKey == "sliderHorizontal")
            ++cols;

        columns = cols >= 3 ? cols : 2;
    }

    // 8. The cells: column c holds cell 2c above and cell 2c + 1 below; the lower row gets
    // the odd pixel, the pixels the division leaves stay empty at the right.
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

    const auto gridBottom = lower.getBottom();

    // 9. The band meters stand in the cell of their first band; three of them as tall as
    // the level meter, with 13 pixels more for their labels.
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

    // 10. Every element in the cell of its order.
    const auto colWf = (float) colW;
    const auto A = 0.7f * colWf;
    const auto Ai = trunc (A);
    const auto B = 0.4f * colWf;
    const auto Bi = trunc (B);
    const auto Ci = trunc (0.77f * (halfH + halfH));
    const auto Di = trunc (0.7f * (2.0f * (float) colW));
    const auto E = -0.05f * halfH;
    const auto F = -0.03f * halfH;

    for (const auto& entry : entries)
    {
        const auto& info = entry.info;
        auto* component = entry.component;

        if (component == nullptr || ! info.isValid || info.order < 0 || info.order >= cellBounds.size()
            || info.hasAlternativeText)
            continue;

        const auto cell = cellBounds[info.order];

        if (info.widgetKind == Kind::plain)
        {
            const auto type = sliderType (info);

            if (type.containsIgnoreCase ("knob"))
            {
                // Hung from the cell's top by a distance set by the knob's size, 0.55 of the
                // cell's width; a cell wider than high sizes it by its height instead, so
                // that the knob stays in its cell, clear of the row below.
                const auto side = juce::jmin (cell.getWidth(), cell.getHeight());
                const auto s = trunc ((float) side * 0.55f);
                const auto x = cell.getX() + cell.getWidth() / 2 - s / 2;
                const auto y = trunc ((((float) side * 0.55f) * 0.5f + (float) cell.getY()) + halfH * 0.08f) - s / 2;
                component->setBounds (x, y, s, s);
                addCaption (info.label, bottomCaptionOf (cell, Hf), component);
            }
            else if (type.containsIgnoreCase ("sliderHorizontal"))
            {
                if (auto* laf = delegateOf<SliderLAF, HorizontalSliderLAF> (component))
                {
                    // Centred on the cell's right edge: it reaches into the next column.
                    const auto h = laf->getHeightForWidth (Di);
                    const auto x = cell.getRight() - Di / 2;
                    const auto y = cell.getY() + cell.getHeight() / 2 - h / 2;
                    component->setBounds (x, y, Di, h);
                    const auto shift =
                        trunc (0.3f * (float) (cell.getHeight() - juce::jmin (cell.getHeight(), trunc (-0.17f * Hf))));
                    addCaption (info.label, { x, y + shift, Di, h }, component);
                }
            }
            else if (type.containsIgnoreCase ("sliderVertical"))
            {
                if (auto* laf = delegateOf<SliderLAF, VerticalSliderLAF> (component))
                {
                    // Centred just above the cell's bottom edge: an upper-row slider reaches
                    // into the lower row.
                    const auto w = laf->getWidthForHeight (Ci);
                    const auto x = cell.getX() + cell.getWidth() / 2 - w / 2;
                    const auto y = trunc ((float) cell.getBottom() - 0.07f * halfH) - Ci / 2;
                    component->setBounds (x, y, w, Ci);
                    addCaption (info.label,
                                { cell.getX(), trunc ((float) (y + Ci) + 0.2f * halfH), cell.getWidth(),
                                  juce::jmin (cell.getHeight(), trunc (0.1f * Hf)) },
                                component);
                }
            }
            else if (type.containsIgnoreCase ("valueBox"))
            {
                // The slider out of sight; its value label centred in the cell.
                component->setBounds (-1000, -1000, 100, 100);

                if (auto* label = backend != nullptr ? backend->getSliderLabel (info) : nullptr)
                {
                    // Its width follows the cell's height, but stays within the cell: a
                    // narrow column's box would cover its neighbours.
                    const auto lh = trunc ((float) cell.getHeight() * 0.3f);
                    const auto lw = juce::jmin (cell.getWidth(), trunc ((float) cell.getHeight() * 0.3f * 2.6f));
                    label->setBounds (cell.getX() + cell.getWidth() / 2 - lw / 2,
                                      cell.getY() + cell.getHeight() / 2 - lh / 2, lw, lh);
                    addCaption (info.label, bottomCaptionOf (cell, Hf), label);
                }
            }
        }
        else if (info.widgetKind == Kind::toggle)
        {
            if (auto* laf = delegateOf<ToggleLAF, DrawableButtonLAF> (component))
            {
                // Width over height of the first off-state icon there is (2 without one).
                auto ratio = 2.0f;

                for (size_t i = 0; i < 4; ++i)
                {
                    if (const auto& d = laf->drawables[i]; d != nullptr)
                    {
                        const auto size = componentSizeOf (*d);

                        if (size.getHeight() > 0.0f)
                            ratio = size.getWidth() / size.getHeight();

                        break;
                    }
                }

                // Taller than wide (the icon is fitted in it), but kept inside its cell: a
                // wide column's toggle would reach into the rows around it and take their
                // clicks.
                const auto height = juce::jmin (cell.getHeight() - 2 * (int) std::ceil (-F), trunc (ratio * B));
                const auto x = cell.getX() + cell.getWidth() / 2 - Bi / 2;
                const auto y = trunc ((float) (cell.getY() + cell.getHeight() / 2) + F) - height / 2;
                component->setBounds (x, y, Bi, height);
                addCaption (info.label, bottomCaptionOf (cell, Hf), component);
            }
        }
        else if (info.widgetKind == Kind::list)
        {
            const auto type = listType (info);

            if (type == "list")
            {
                if (auto* laf = delegateOf<ListLAF, ComboBoxLAF> (component))
                {
                    // Height over width of the normal body (0.35 without one).
                    auto ratio = 0.35f;

                    if (laf->backgroundNormal != nullptr)
                    {
                        const auto size = componentSizeOf (*laf->backgroundNormal);

                        if (size.getWidth() > 0.0f)
                            ratio = size.getHeight() / size.getWidth();
                    }

                    const auto height = trunc (ratio * A);
                    const auto x = cell.getX() + cell.getWidth() / 2 - Ai / 2;
                    const auto y = trunc ((float) (cell.getY() + cell.getHeight() / 2) + E) - height / 2;
                    component->setBounds (x, y, Ai, height);
                    addCaption (info.label, bottomCaptionOf (cell, Hf), component);
                }
            }
            else if (type == "buttonListVertical")
            {
                // From the cell's top down to the grid's bottom.
                if (auto* list = findButtonListFor (component))
                    list->setBounds (cell.getX(), juce::jmin (cell.getY(), gridBottom), cell.getWidth(),
                                     juce::jmax (0, gridBottom - cell.getY()));
            }
        }
    }
}

//==============================================================================
void CppFxModuleEditor::placeLocks (const juce::Array<ModuleUiElementEntry>& entries)
{
    // Each lock a square of side L centred on a point set by its element's kind and type,
    // relative to the top right corner of its target.
    const auto Hf = (float) getHeight();
    const auto L = trunc (0.075f * Hf);
    const auto u = 0.075f * Hf;

    for (const auto& entry : entries)
    {
        const auto& info = entry.info;

        if (entry.component == nullptr || ! info.isValid || info.hasAlternativeText)
            continue;

        // The component that stands for the element: a vertical button list stands for its
        // hidden combo box, so that its lock has a place too.
        auto* standing = entry.component;

        if (info.widgetKind == Kind::list && listType (info) == "buttonListVertical")
            if (auto* list = findButtonListFor (entry.component))
                standing = list;

        if (! standing->isVisible())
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
                target = backend != nullptr ? backend->getSliderLabel (info) : nullptr;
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
                target = standing;
                b = 0.5f * u;
            }
        }

        // Moved into the area where it would stand partly outside (above a tall list of the
        // upper row, for one).
        const auto bounds = target->getBounds();
        const juce::Rectangle<int> lock (trunc ((float) bounds.getRight() + a) - L / 2,
                                         trunc ((float) bounds.getY() + b) - L / 2, L, L);
        it->second->setBounds (lock.constrainedWithin (fullLayoutArea));
    }
}

void CppFxModuleEditor::placeStepSequencer()
{
    if (circularStepSequencer == nullptr)
        return;

    // Two columns wide and both rows high from its first step's cell; a cell outside the
    // grid stands for an empty rectangle.
    const auto cellOr = [this] (int i) {
        return i >= 0 && i < cellBounds.size() ? cellBounds[i] : juce::Rectangle<int>();
    };
    const auto i = circularStepSequencer->firstStepOrder;
    const auto x = cellOr (i).getX(), y = cellOr (i).getY();
    const auto right = cellOr (i + 2).getRight(), bottom = cellOr (i + 1).getBottom();
    circularStepSequencer->setBounds (x, y, right - x, bottom - y);

    if (circularStepSequencerLockButton != nullptr)
    {
        const auto L = trunc (0.075f * (float) getHeight());
        circularStepSequencerLockButton->setBounds (x + (right - x) / 2 - L / 2, y + (bottom - y) / 2 - L / 2, L, L);
    }
}

//==============================================================================
void CppFxModuleEditor::paintOverChildren (juce::Graphics& g)
{
    g.setFont (getRobotoRegularFont().withHeight (juce::jmax (9.5f, 0.019f * (float) getHeight())));
    g.setColour (juce::Colour (0xff998d8d));

    for (int j = 0; j < juce::jmin (captions.size(), captionOwners.size()); ++j)
    {
        auto* owner = captionOwners[j];

        if (owner == nullptr || ! owner->isVisible() || ! owner->isShowing())
            continue;

        const auto& caption = captions.getReference (j);

        // The value takes the caption's place while its label shows.
        auto valueShown = false;

        for (int i = 0; i < valueLabelNames.size() && ! valueShown; ++i)
            valueShown = valueLabelNames[i] == caption.text && i < valueLabels.size() && valueLabels[i] != nullptr
                      && valueLabels[i]->shown;

        if (valueShown || caption.text.isEmpty())
            continue;

        const auto& b = caption.bounds;
        g.drawMultiLineText (caption.text, b.getX() + 5, b.getY(), b.getWidth() - 10, juce::Justification::centredTop,
                             0.0f);
    }
}

} // namespace Quorvex::FxRack
