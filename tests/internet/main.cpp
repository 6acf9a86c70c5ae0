#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    // Whatever started us: nothing here may reach past the loopback interface.
    qputenv("TOLVANE_LOOPBACK_ONLY", "1");
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
