// The update check and the download go to the product site over HTTPS: the build must be
// able to speak TLS (OpenSSL on Linux, the system's Secure Channel in the Windows build).
#include <QSslSocket>
#include <gtest/gtest.h>

TEST(Tls, TheNetworkLayerCanSpeakHttps)
{
    EXPECT_TRUE(QSslSocket::supportsSsl()) << QSslSocket::sslLibraryBuildVersionString().toStdString();
    EXPECT_FALSE(QSslSocket::sslLibraryVersionString().isEmpty());
}
