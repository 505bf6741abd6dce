/* The ceiling of the DNS benchmark: a UDP responder that does no DNS work.
 * It takes datagrams in batches, sets the reply bit of each and sends the
 * same bytes back to their sender, which is enough for dnsperf to count a
 * reply. Whatever a real server does on top of this costs it throughput.
 *
 *   echo_responder ADDRESS PORT
 *
 * Runs until a signal stops it. */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

enum { BATCH = 64, SIZE = 4096 };

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s ADDRESS PORT\n", argv[0]);
        return 2;
    }
    struct sockaddr_in at;
    memset(&at, 0, sizeof at);
    at.sin_family = AF_INET;
    at.sin_port = htons((unsigned short)atoi(argv[2]));
    if (inet_pton(AF_INET, argv[1], &at.sin_addr) != 1) {
        fprintf(stderr, "not an IPv4 address: %s\n", argv[1]);
        return 2;
    }
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) {
        perror("socket");
        return 1;
    }
    /* A deep receive buffer, as a tuned server would have: the burst of
     * outstanding queries waits here instead of being dropped. */
    int buf = 4 << 20;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buf, sizeof buf);
    if (bind(fd, (struct sockaddr*)&at, sizeof at) != 0) {
        perror("bind");
        return 1;
    }

    static char data[BATCH][SIZE];
    static struct sockaddr_in from[BATCH];
    static struct iovec iov[BATCH];
    static struct mmsghdr msgs[BATCH];
    for (;;) {
        for (int i = 0; i < BATCH; ++i) {
            iov[i].iov_base = data[i];
            iov[i].iov_len = SIZE;
            memset(&msgs[i].msg_hdr, 0, sizeof msgs[i].msg_hdr);
            msgs[i].msg_hdr.msg_name = &from[i];
            msgs[i].msg_hdr.msg_namelen = sizeof from[i];
            msgs[i].msg_hdr.msg_iov = &iov[i];
            msgs[i].msg_hdr.msg_iovlen = 1;
        }
        /* Blocks for the first datagram, then takes what is already queued. */
        int n = recvmmsg(fd, msgs, BATCH, MSG_WAITFORONE, NULL);
        if (n < 0) {
            if (errno == EINTR) continue;
            perror("recvmmsg");
            return 1;
        }
        int out = 0;
        for (int i = 0; i < n; ++i) {
            unsigned len = msgs[i].msg_len;
            if (len < 12) continue; /* shorter than a DNS header: no reply */
            data[i][2] |= (char)0x80;
            iov[out].iov_base = data[i];
            iov[out].iov_len = len;
            msgs[out].msg_hdr.msg_name = &from[i];
            msgs[out].msg_hdr.msg_namelen = msgs[i].msg_hdr.msg_namelen;
            msgs[out].msg_hdr.msg_iov = &iov[out];
            msgs[out].msg_hdr.msg_iovlen = 1;
            ++out;
        }
        for (int sent = 0; sent < out;) {
            int k = sendmmsg(fd, msgs + sent, (unsigned)(out - sent), 0);
            if (k < 0) {
                if (errno == EINTR) continue;
                /* A full send buffer or a vanished client: drop the rest. */
                break;
            }
            sent += k;
        }
    }
}
