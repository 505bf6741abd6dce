// The widget tests are Qt Test classes in one binary: each file registers
// its class with ORVANEL_GUI_TEST(Class) and main runs them all in turn.
// ORVANEL_GUI_TEST_ONLY=Class runs one class; Qt Test's own arguments
// (a test function's name, -v2, ...) are passed to every class run.
#pragma once

#include <QObject>

#include <functional>
#include <memory>

namespace guitest {
using Factory = std::function<std::unique_ptr<QObject>()>;
int Register(const char* name, Factory make);
}  // namespace guitest

#define ORVANEL_GUI_TEST(Class)                                                                          \
    [[maybe_unused]] static const int Class##Registered =                                                \
        guitest::Register(#Class, [] { return std::unique_ptr<QObject>(std::make_unique<Class>()); })
