#include "module-editor/ButtonList.h"
#include "module-editor/CircularStepSequencer.h"
#include "module-editor/CppFxModuleEditor.h"
#include "module-editor/EditorOverlays.h"
#include "module-editor/MultibandGrMeterDisplay.h"
#include "module-editor/look-and-feels/InfiniteStitchSvg.h"
#include "module-editor/OversamplingEnabledButton.h"

// The layout's sizes are fractions of the editor's height or of the grid's cells, computed
// in single precision in the written order and truncated where an int is needed, so that
// every size is reproducible to the pixel.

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

    template <typename Delegate>
    Delegate* delegateOf (juce::Component* component)
    {
        if (auto* base = dynamic_cast<LAFBase*> (&component->getLookAndFeel()))
            return dynamic_cast<Delegate*> (base->delegate.get());

        return nullptr;
    }

    juce::Rectangle<int> centredIn (juce::Rectangle<int> c, int w, int h)
    {
        return { c.getX() + c.getWidth() / 2 - w / 2, c.getY() + c.getHeight() / 2 - h / 2, w, h };
    }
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

void CppFxModuleEditor::addBottomCaption (const juce::String& text, juce::Rectangle<int> cell, juce::Component* owner)
{
    const auto capH = juce::jmin (cell.getHeight(), trunc (0.05f * (float) getHeight()));
    addCaption (text, { cell.getX(), cell.getBottom() - capH, cell.getWidth(), capH }, owner);
}

void CppFxModuleEditor::layoutModuleUiElements (juce::Rectangle<int> area)
{
    cellBounds.clear();
    captions.clear();
    captionOwners.clear();
    layoutAreaF = area.toFloat();
    layoutArea = area;
    fullLayoutArea = area;

    const auto ax = area.getX(), ay = area.getY(), aw = area.getWidth(), ah = area.getHeight();
    const auto Hf = (float) getHeight();

    // The meter column at the right.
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
            const auto vbW = trunc (1.8f * X), vbH = trunc (X);
            gainReductionValueBox->setBounds (gx - vbW / 2 + 2, trunc ((float) (meterY + meterH) + (float) vbH * 0.4f) - vbH / 2, vbW, vbH);
        }
    }

    if (overlay != nullptr)
        overlay->setBounds (fullLayoutArea);

    // The header controls stand above the meters, in the column's top margin.
    const auto headerSize = juce::jmin (11, c);
    const auto headerX = colX + meterW / 2 - headerSize / 2;
    randomizeStrengthSlider.setBounds (headerX, ay + 1, headerSize, headerSize);
    randomizeButton.setBounds (headerX, ay + 12, headerSize, headerSize);
    lockButton.setBounds (headerX, ay + 23, headerSize, headerSize);

    // The send-name row.
    if (sendNameLabel != nullptr)
    {
        layoutArea.removeFromTop (1);
        const auto rowY = layoutArea.getY();
        const auto lh = juce::jmin (layoutArea.getHeight(), trunc (Hf * 0.15f));
        layoutArea.removeFromTop (lh);
        layoutArea.removeFromTop (1);
        const auto width = juce::jmax (0, trunc (juce::jmin ((float) layoutArea.getWidth() * 0.75f, 170.0f)));
        sendNameLabel->setBounds (layoutArea.getX() + layoutArea.getWidth() / 2 - width / 2, rowY, width, lh);
    }

    // The panel strip lies behind the send-name field; without one it is not shown.
    if (stitchGraphic != nullptr)
        stitchGraphic->setBounds (sendNameLabel != nullptr ? sendNameLabel->getBounds() : juce::Rectangle<int>());

    const auto entries = getModuleUiElementsInLayoutOrder();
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

    placeValueLabelsAndLocks (entries, counted == 1);

    if (oversamplingButton != nullptr)
    {
        const auto size = trunc (0.09f * Hf);
        const auto h = -0.5f * (0.09f * Hf);
        const auto x = trunc (((float) fullLayoutArea.getRight() + h) + (-0.026f * Hf)) - size / 2;
        const auto y = trunc (((float) fullLayoutArea.getBottom() + h) + (-0.05f * Hf)) - size / 2;
        oversamplingButton->setBounds (x, y, size, size);
    }
}

void CppFxModuleEditor::placeSingle (const ModuleUiElementEntry& entry)
{
    const auto& info = entry.info;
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

    entry.component->setBounds (x, y, s, s);
    const auto cap = juce::jmin (s, trunc (-0.11f * (float) getHeight()));
    addCaption (info.label, { x, y + s - cap, s, cap }, entry.component);
}

void CppFxModuleEditor::placeGrid (const juce::Array<ModuleUiElementEntry>& entries)
{
    // The number of two-cell columns, up to the last visible order.
    juce::Array<ModuleUiElementInfo> visible;

    for (const auto& e : moduleUiInfo.elements)
        if (e.visible)
            visible.add (e);

    std::stable_sort (visible.begin(), visible.end(), [] (const ModuleUiElementInfo& a, const ModuleUiElementInfo& b)
    {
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
        const auto L = ((last.order & 1) != 0 && visible.size() > 2) ? visible[visible.size() - 2] : findModuleUiElement ({}, {});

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

    const auto gridBottom = layoutArea.getBottom();
    const auto colWf = (float) colW;
    const auto A = 0.7f * colWf;
    const auto Ai = trunc (A);
    const auto B = 0.4f * colWf;
    const auto Bi = trunc (B);
    const auto Ci = trunc (0.77f * (halfH + halfH));
    const auto Di = trunc (0.7f * (2.0f * (float) colW));
    const auto E = -0.05f * halfH;
    const auto F = -0.03f * halfH;
    const auto Hf = (float) getHeight();

    for (const auto& entry : entries)
    {
        const auto& info = entry.info;

        if (entry.component == nullptr || ! info.isValid || info.order < 0 || info.order >= cellBounds.size() || info.hasAlternativeText)
            continue;

        const auto cell = cellBounds[info.order];
        auto* component = entry.component;

        if (info.widgetKind == Kind::plain)
        {
            const auto type = sliderType (info);

            if (type.containsIgnoreCase ("knob"))
            {
                const auto s = trunc ((float) cell.getWidth() * 0.55f);
                const auto x = cell.getX() + cell.getWidth() / 2 - s / 2;
                const auto y = trunc ((((float) cell.getWidth() * 0.55f) * 0.5f + (float) cell.getY()) + halfH * 0.08f) - s / 2;
                component->setBounds (x, y, s, s);
                addBottomCaption (info.label, cell, component);
            }
            else if (type.containsIgnoreCase ("sliderHorizontal"))
            {
                if (auto* laf = delegateOf<HorizontalSliderLAF> (component))
                {
                    const auto h = laf->getHeightForWidth (Di);
                    const auto x = cell.getRight() - Di / 2;
                    const auto y = cell.getY() + cell.getHeight() / 2 - h / 2;
                    component->setBounds (x, y, Di, h);
                    const auto capOffset = trunc (0.3f * (float) (cell.getHeight() - juce::jmin (cell.getHeight(), trunc (-0.17f * Hf))));
                    addCaption (info.label, { x, y + capOffset, Di, h }, component);
                }
            }
            else if (type.containsIgnoreCase ("sliderVertical"))
            {
                if (auto* laf = dynamic_cast<VerticalSliderLAF*> (delegateOf<HorizontalSliderLAF> (component)))
                {
                    const auto w = laf->getWidthForHeight (Ci);
                    const auto x = cell.getX() + cell.getWidth() / 2 - w / 2;
                    const auto y = trunc ((float) cell.getBottom() - 0.07f * halfH) - Ci / 2;
                    component->setBounds (x, y, w, Ci);
                    addCaption (info.label, { cell.getX(), trunc ((float) (y + Ci) + 0.2f * halfH), cell.getWidth(),
                                              juce::jmin (cell.getHeight(), trunc (0.1f * Hf)) }, component);
                }
            }
            else if (type.containsIgnoreCase ("valueBox"))
            {
                component->setBounds (-1000, -1000, 100, 100);

                if (auto* label = getSliderLabel (info))
                {
                    const auto lh = trunc ((float) cell.getHeight() * 0.3f);
                    const auto lw = trunc ((float) cell.getHeight() * 0.3f * 2.6f);
                    label->setBounds (centredIn (cell, lw, lh));
                    addBottomCaption (info.label, cell, label);
                }
            }
        }
        else if (info.widgetKind == Kind::toggle)
        {
            if (auto* laf = delegateOf<DrawableButtonLAF> (component))
            {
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

                const auto height = trunc (ratio * B);
                const auto x = cell.getX() + cell.getWidth() / 2 - Bi / 2;
                const auto y = trunc (((float) cell.getY() + (float) (cell.getHeight() / 2)) + F) - height / 2;
                component->setBounds (x, y, Bi, height);
                addBottomCaption (info.label, cell, component);
            }
        }
        else if (info.widgetKind == Kind::list)
        {
            const auto type = listType (info);

            if (type == "list")
            {
                if (auto* laf = delegateOf<ComboBoxLAF> (component))
                {
                    auto ratio = 0.35f;

                    if (laf->backgroundNormal != nullptr)
                    {
                        const auto size = sizeOf (*laf->backgroundNormal);

                        if (size.getWidth() > 0.0f)
                            ratio = size.getHeight() / size.getWidth();
                    }

                    const auto height = trunc (ratio * A);
                    const auto x = cell.getX() + cell.getWidth() / 2 - Ai / 2;
                    const auto y = trunc (((float) cell.getY() + (float) (cell.getHeight() / 2)) + E) - height / 2;
                    component->setBounds (x, y, Ai, height);
                    addBottomCaption (info.label, cell, component);
                }
            }
            else if (type == "buttonListVertical")
            {
                if (auto* list = findButtonListFor (component))
                    list->setBounds (cell.getX(), juce::jmin (cell.getY(), gridBottom), cell.getWidth(), juce::jmax (0, gridBottom - cell.getY()));
            }
        }
    }

    if (circularStepSequencer != nullptr)
    {
        const auto cellOr = [this] (int i) { return i >= 0 && i < cellBounds.size() ? cellBounds[i] : juce::Rectangle<int>(); };
        const auto i = circularStepSequencer->firstStepOrder;
        const auto x = cellOr (i).getX(), y = cellOr (i).getY();
        const auto right = cellOr (i + 2).getRight(), bottom = cellOr (i + 1).getBottom();
        circularStepSequencer->setBounds (x, y, right - x, bottom - y);

        if (circularStepSequencerLockButton != nullptr)
        {
            const auto L = trunc (0.075f * Hf);
            circularStepSequencerLockButton->setBounds (x + (right - x) / 2 - L / 2, y + (bottom - y) / 2 - L / 2, L, L);
        }
    }
}

void CppFxModuleEditor::placeValueLabelsAndLocks (const juce::Array<ModuleUiElementEntry>& entries, bool single)
{
    const auto vh = trunc (0.1f * layoutAreaF.getHeight());
    const auto vw = trunc (0.1f * layoutAreaF.getHeight() * 2.75f);
    const auto off = trunc ((single ? 1.0f : -1.0f) * (float) vh * 0.5f) - vh / 2;

    for (const auto& caption : captions)
    {
        for (int i = 0; i < valueLabelNames.size(); ++i)
        {
            if (valueLabelNames[i] == caption.text && i < valueLabels.size() && valueLabels[i] != nullptr)
            {
                const auto& b = caption.bounds;
                valueLabels[i]->setBounds (b.getX() + b.getWidth() / 2 - vw / 2, b.getY() + b.getHeight() / 2 + off, vw, vh);
                break;
            }
        }
    }

    const auto Hf = (float) getHeight();
    const auto L = trunc (0.075f * Hf);
    const auto u = 0.075f * Hf;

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

            if (type.contains ("knob"))                          { a = -0.2f * u; }
            else if (type.containsIgnoreCase ("sliderHorizontal")) { a = -0.2f * u; b = -1.2f * u; }
            else if (type.containsIgnoreCase ("sliderVertical"))   { a = 0.5f * u;  b = 0.45f * u; }
            else if (type.containsIgnoreCase ("valueBox"))
            {
                target = getSliderLabel (info);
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

        const auto bounds = target->getBounds();
        it->second->setBounds (trunc ((float) bounds.getRight() + a) - L / 2, trunc ((float) bounds.getY() + b) - L / 2, L, L);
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
        auto labelShown = false;

        for (int i = 0; i < valueLabelNames.size() && ! labelShown; ++i)
            labelShown = valueLabelNames[i] == caption.text && i < valueLabels.size() && valueLabels[i] != nullptr && valueLabels[i]->shown;

        if (labelShown || caption.text.isEmpty())
            continue;

        g.drawMultiLineText (caption.text, caption.bounds.getX() + 5, caption.bounds.getY(), caption.bounds.getWidth() - 10,
                             juce::Justification::centredTop, 0.0f);
    }
}

} // namespace Quorvex::FxRack
