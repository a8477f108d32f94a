#include "DesktopAccelerator.h"

#include <gtest/gtest.h>

namespace {

const Qt::KeyboardModifiers ctrlAlt = Qt::ControlModifier | Qt::AltModifier;

TEST(DesktopAccelerator, ParsesTheDesktopsSpellings) {
    struct Case {
        const char *accelerator;
        std::optional<KeyCombination> keys;
    };
    const Case cases[] = {
        {"<Primary><Alt>t", KeyCombination{'t', ctrlAlt}},
        {"<Control><Alt>T", KeyCombination{'t', ctrlAlt}},
        {"<ctrl><mod1>c", KeyCombination{'c', ctrlAlt}},
        {"<Alt><Ctl>s", KeyCombination{'s', ctrlAlt}},
        {"<Super>p", KeyCombination{'p', Qt::MetaModifier}},
        {"<Primary><Shift><Alt>t", KeyCombination{'t', ctrlAlt | Qt::ShiftModifier}},
        {"t", KeyCombination{'t', {}}},
        {"", std::nullopt},
        {"disabled", std::nullopt},
        {"<Primary><Alt>Delete", std::nullopt},
        {"<Hyper>t", std::nullopt},
        {"<Primary<Alt>t", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DesktopAccelerator::parse(QString::fromUtf8(c.accelerator)), c.keys) << c.accelerator;
}

TEST(DesktopAccelerator, WritesGnomeAndBindsymForms) {
    const KeyCombination keys{'t', ctrlAlt};
    EXPECT_EQ(DesktopAccelerator::text(keys), QStringLiteral("<Control><Alt>t"));
    EXPECT_EQ(DesktopAccelerator::parse(DesktopAccelerator::text(keys)), keys);
    EXPECT_EQ(DesktopAccelerator::bindsymText(keys), QStringLiteral("Ctrl+Alt+t"));
}

// The shape xfconf writes: a default list, and a custom list that replaces it when it says "override".
const char xfceChannel[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-keyboard-shortcuts" version="1.0">
  <property name="commands" type="empty">
    <property name="default" type="empty">
      <property name="&lt;Alt&gt;F2" type="string" value="xfce4-appfinder --collapsed"/>
      <property name="&lt;Primary&gt;&lt;Alt&gt;l" type="string" value="xflock4"/>
    </property>
    <property name="custom" type="empty">
      <property name="&lt;Primary&gt;&lt;Alt&gt;t" type="string" value="exo-open --launch TerminalEmulator"/>
      <property name="&lt;Primary&gt;&lt;Alt&gt;Delete" type="string" value="xfce4-session-logout"/>
      <property name="override" type="bool" value="true"/>
    </property>
  </property>
  <property name="xfwm4" type="empty">
    <property name="default" type="empty">
      <property name="&lt;Primary&gt;&lt;Alt&gt;s" type="string" value="stick_window_key"/>
    </property>
    <property name="custom" type="empty">
      <property name="&lt;Primary&gt;&lt;Alt&gt;p" type="string" value="tile_up_key"/>
    </property>
  </property>
</channel>
)";

TEST(DesktopAccelerator, FindsWhoHoldsACombinationInXfce) {
    struct Case {
        char letter;
        std::optional<QString> holder;
    };
    const Case cases[] = {
        {'t', QStringLiteral("exo-open --launch TerminalEmulator")}, // custom, overriding
        {'l', std::nullopt},                                         // only in the replaced default list
        {'s', QStringLiteral("stick_window_key")},                   // xfwm4 has no override: default counts
        {'p', std::nullopt},                                         // xfwm4's custom list does not count
        {'c', std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DesktopAccelerator::xfceHolder(xfceChannel, {quint32(c.letter), ctrlAlt}), c.holder)
            << c.letter;
    EXPECT_EQ(DesktopAccelerator::xfceHolder("<channel><property", {'t', ctrlAlt}), std::nullopt)
        << "a damaged file names no one";
}

} // namespace
