#include <QCoreApplication>

#include <gtest/gtest.h>

// The endpoint and the publisher run on an event loop.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
