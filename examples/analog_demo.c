/* Calibrates an analog input module against two reference inputs, keeps the
 * calibration in the module's own EEPROM, loads it back into the library's
 * tables and prints raw, calibrated and engineering values.
 *
 *   build/bin/pacsim run examples/analog.toml -- build/examples/analog_demo
 *
 * The module sits in slot 1. Channel 0 is wired to ground and channels 1 to 4
 * to references at half the full scale of the four hardware gains (5, 2.5,
 * 1.25 and 0.625 V); channels 5 to 7 carry the signals measured.
 *
 * EEPROM layout (16-bit words): words 0 to 9 hold the gain word and the
 * offset of gain codes 0 to 4 in pairs (gain code g: word 2g the gain, word
 * 2g + 1 the offset as a 16-bit two's complement number); word 10 holds
 * 0x4031 when a calibration is stored.
 */
#include "slotio.h"

#include <stdio.h>

#define SLOT 1
#define MARKER_WORD 10
#define MARKER 0x4031

/* Volts of one calibrated count for each gain code. */
static const double volts_per_count[5] = {10.0 / 32768, 5.0 / 32768, 2.5 / 32768, 1.25 / 32768,
                                          20.0 / 32768};
/* Reference channel and its voltage for each gain code (code 4 uses the
 * hardware gain of code 2). */
static const int reference_channel[5] = {1, 2, 3, 4, 3};
static const double reference_volts[5] = {5.0, 2.5, 1.25, 0.625, 1.25};

/* The mean of a few raw readings of a channel at a gain code. */
static double mean_raw(int channel, int gain)
{
    int samples[16];
    int i;
    long sum = 0;
    I4031_AD_POLLING(SLOT, channel, gain, 16, samples);
    for (i = 0; i < 16; ++i)
        sum += samples[i];
    return (double)sum / 16.0;
}

/* Rounds to the nearest whole number, halves away from zero. */
static long nearest(double x) { return x >= 0 ? (long)(x + 0.5) : -(long)(-x + 0.5); }

/* Measures the gain word and offset of a gain code: the ground channel must
 * read 0 and the reference channel its voltage. The gain word is the factor
 * from raw results (14 bits, -8192 to 8191) to calibrated counts (16 bits)
 * times 8192, so a module without errors gets 32768, not 8192 (4096 at gain
 * code 4, which converts at hardware gain 2 but is scaled as 20 V). */
static void calibrate(int gain, unsigned *gain_word, int *offset)
{
    const double zero = mean_raw(0, gain);
    const double ref = mean_raw(reference_channel[gain], gain);
    const double want = reference_volts[gain] / volts_per_count[gain];
    const double g = want / (ref - zero) * 8192.0;
    *gain_word = (unsigned)nearest(g);
    *offset = (int)nearest(-zero * g / 8192.0);
}

int main(void)
{
    int gain, word, ch, i;
    int counts[8];
    float volts[8];
    double sum;

    if (Open_Slot(SLOT) != 0) {
        puts("open Slot failed!");
        return 1;
    }

    /* Uncalibrated, the module's own gain and offset errors show. */
    I4031_SetChannelGainMode(SLOT, 5, 0, 0);
    printf("channel 5, gain code 0, before calibration: raw %d\n", I4031_GetCurAdChannel_Hex(SLOT));

    /* Measure each gain code and store the pairs in the module's EEPROM. */
    I4031_EE_WriteEnable(SLOT);
    for (gain = 0; gain < 5; ++gain) {
        unsigned g;
        int o;
        calibrate(gain, &g, &o);
        printf("gain code %d: gain word %u, offset %d\n", gain, g, o);
        I4031_EE_Write(SLOT, 2 * gain, (int)g);
        I4031_EE_Write(SLOT, 2 * gain + 1, o & 0xFFFF);
    }
    I4031_EE_Write(SLOT, MARKER_WORD, MARKER);
    I4031_EE_WriteDisable(SLOT, 0);

    /* As a program that starts later would: load the tables from the EEPROM. */
    if (I4031_EE_Read(SLOT, MARKER_WORD) != MARKER) {
        puts("no calibration in the module's EEPROM");
        return 1;
    }
    for (gain = 0; gain < 5; ++gain) {
        Gain4031H[SLOT][gain] = (unsigned short)I4031_EE_Read(SLOT, 2 * gain);
        word = I4031_EE_Read(SLOT, 2 * gain + 1);
        Offset4031H[SLOT][gain] = (short)(word >= 0x8000 ? word - 0x10000 : word);
    }

    /* Single readings: raw, calibrated, volts. */
    for (ch = 5; ch <= 7; ++ch) {
        for (gain = 0; gain < 5; gain += 2) {
            int raw, cal;
            I4031_SetChannelGainMode(SLOT, ch, gain, 0);
            raw = I4031_GetCurAdChannel_Hex(SLOT);
            cal = I4031_Hex_Cal(raw);
            printf("channel %d, gain code %d: raw %6d, calibrated %6d, %9.4f V\n", ch, gain, raw,
                   cal, CalHex_TO_FLOAT(cal, (unsigned)gain));
        }
    }

    /* A block of calibrated samples, converted in one call. */
    I4031_AD_POLLING_Cal(SLOT, 6, 1, 8, counts);
    ARRAY_CalHex_TO_FLOAT(counts, volts, 1, 8);
    for (i = 0, sum = 0; i < 8; ++i)
        sum += volts[i];
    printf("channel 6, gain code 1, 8 samples: mean %.4f V\n", sum / 8);

    Close_Slot(SLOT);
    return 0;
}
