#include <QCoreApplication>

#include <gtest/gtest.h>

// The hook runner needs an event loop: the tests run it with a QCoreApplication.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
