/*
 * Maps node types of a canvas layout to the code that builds their items, and hands that map to a
 * canvas builder. Registration only stores factories; an item is made later, when a factory is
 * called with a builder and a node. Most rows share one template, which casts the builder and
 * constructs the item class from it and the node. The level meter has a factory of its own,
 * because its node may need converting before the channel settings are read. A new node type needs
 * a row in the table, and its class a constructor taking a canvas builder and a node.
 */
#include "canvas/core/CanvasBuilder.h"
#include "canvas/core/CanvasItemBases.h"
#include "canvas/core/ItemGroupHelper.h"
#include "canvas/core/RootContainer.h"
#include "canvas/metering/MeterComponents.h"
#include "canvas/metering/OscilloscopeComponent.h"
#include "canvas/presets/PresetItems.h"
#include "canvas/widgets/DisplayItems.h"
#include "canvas/widgets/ListComponents.h"
#include "canvas/widgets/MappableImage.h"
#include "canvas/widgets/SpecialButtons.h"
#include "platform/gui-kit/KitIds.h"

/*  The registration table of the canvas's node types: one factory per type, in this order.
    A factory is given the builder (always the canvas builder) and a node, and makes the
    item; a builder of another kind makes it throw std::bad_cast.
*/

namespace Quorvex::TheOrlith
{

namespace
{
    using Factory = foleys::MagicGUIBuilder::Factory;

    // The cast is to a reference, so there is no null result for callers to check. It runs each
    // time an item is made, not at registration.
    CanvasBuilder& canvasBuilderOf (foleys::MagicGUIBuilder& builder) { return dynamic_cast<CanvasBuilder&> (builder); }

    // Nothing is captured: the item class is fixed by the template argument, so the returned
    // factory depends on no object that could go away before it is called.
    template <typename ItemClass> Factory factory()
    {
        // The return type is spelled out because the body yields a pointer to the item class,
        // which has to be converted to a pointer to the common base.
        return [] (foleys::MagicGUIBuilder& builder, const juce::ValueTree& node) -> std::unique_ptr<foleys::GuiItem> {
            return std::make_unique<ItemClass> (canvasBuilderOf (builder), node);
        };
    }

    /** The level meter: a node written by an older version gets its channel settings. */
    Factory meterFactory()
    {
        return [] (foleys::MagicGUIBuilder& builder, const juce::ValueTree& node) -> std::unique_ptr<foleys::GuiItem> {
            // The constructor runs before the migration, so it still sees the node as it was
            // stored.
            auto item = std::make_unique<MeterComponent> (canvasBuilderOf (builder), node);
            // A ValueTree is a handle to shared data, so what the migration changes through this
            // const reference is also seen by other handles to the same node.
            MeterComponent::migrateOldNode (node);
            // Has to follow the migration: read earlier, an old node would not have its channel
            // settings yet.
            item->readChannelSettings();
            return item;
        };
    }

    // One row of the table. Rows are brace-initialised by position, so the order of these fields
    // must match the order of the columns.
    struct Registration
    {
        juce::Identifier type;
        Factory make;
        // Passed on to the builder unchanged and independent of the caption: the image row has 1
        // with an empty caption, the meter value box display has 0 with a caption.
        int flag;
        // Points to a string literal, so it stays valid after the table is gone; empty, not null,
        // where a row has no caption.
        const char* caption;
    };
}

// The table is local and rebuilt on each call, so the identifiers are read when the function runs
// and not during static initialisation.
void registerCanvasItemFactories (CanvasBuilder& builder)
{
    namespace T = Ids::ItemTypes;

    // clang-format off
    const Registration table[] =
    {
        { foleys::IDs::view,         factory<RootContainer>(),                         0, "" },
        { T::slider,                 factory<SliderComponent>(),                       0, "" },
        { T::button,                 factory<ButtonComponent>(),                       0, "" },
        { T::alertButton,            factory<AlertButtonComponent>(),                  0, "" },
        { T::list,                   factory<ListComponent>(),                         0, "" },
        { T::image,                  factory<ImageComponent>(),                        1, "" },
        { T::toolTipBar,             factory<ToolTipComponent>(),                      1, "Tooltip Bar" },
        { T::meter,                  meterFactory(),                                   1, "" },
        { T::text,                   factory<LabelComponent>(),                        1, "" },
        { T::gainReductionMeter,     factory<GainReductionMeterComponent>(),          1, "Gain Reduction Meter" },
        { T::bypassButton,           factory<BypassButtonComponent>(),                 1, "Bypass Button" },
        { T::manualButton,           factory<ManualButtonComponent>(),                 1, "Manual Button" },
        { T::quorvexUrlButton,       factory<QuorvexUrlButtonComponent>(),             1, "Quorvex URL Button" },
        { T::mappableImage,          factory<MappableImageComponent>(),                1, "Mappable Image" },
        { T::guiButtonComponent,     factory<GuiButtonComponent>(),                    1, "GUI Button" },
        { T::oscilloscope,           factory<OscilloscopeComponent>(),                 1, "Oscilloscope" },
        { T::presetMenu,             factory<Legacy::PresetMenuComponent>(),           0, "" },
        { T::presetMenuV2,           factory<PresetMenuButtonComponent>(),             1, "Preset Menu" },
        { T::presetMenuManage,       factory<PresetMenuManageButtonComponent>(),       0, "" },
        { T::presetMenuSave,         factory<PresetMenuSaveButtonComponent>(),         0, "" },
        { T::presetMenuNext,         factory<PresetMenuNextButtonComponent>(),         0, "" },
        { T::presetMenuPrevious,     factory<PresetMenuPreviousButtonComponent>(),     0, "" },
        { T::listButton,             factory<ListButtonComponent>(),                   0, "" },
        { T::cycleListButton,        factory<CycleListButtonComponent>(),              0, "" },
        { T::sliderListButton,       factory<SliderListButtonComponent>(),             0, "" },
        { T::sliderListSlider,       factory<SliderListSliderComponent>(),             0, "" },
        { T::meterValueBoxDisplay,   factory<MeterValueBoxDisplayComponent>(),        0, "Meter Value Box Display" },
        { T::nameLabel,              factory<NameLabelComponent>(),                    0, "" },
        { T::valueBox,               factory<ValueBoxComponent>(),                     0, "" },
        { foleys::IDs::itemGroup,    factory<ItemGroupHelper>(),                       0, "" },
        { T::inOutGainLinkButton,    factory<InOutGainLinkButtonComponent>(),          0, "" },
    };
    // clang-format on

    for (const auto& entry : table)
        builder.registerFactory (entry.type, entry.make, entry.flag, entry.caption);
}

} // namespace Quorvex::TheOrlith
