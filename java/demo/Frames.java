import java.awt.Rectangle;
import java.awt.image.BufferedImage;
import java.awt.image.DataBufferByte;
import java.awt.image.DataBufferInt;
import java.awt.image.DataBufferUShort;
import java.util.Arrays;
import java.util.Locale;

/**
 * What the demo measures in its frames, and where it looks: the simulated
 * scene's chart lies at fixed fractions of the sensor, so its regions follow
 * from the image size of a full-sensor frame.
 */
final class Frames {
    /** The neutral bottom row of the chart, brightest first. */
    static final double[] NEUTRAL_REFLECTANCE = {0.90, 0.59, 0.36, 0.19, 0.09, 0.03};

    private Frames() {}

    // ---- Where: the chart of 6 x 4 patches, each a tenth of the sensor, from 20 % of
    // the width and 30 % of the height; the bottom row is neutral.

    /** The chart's neutral row: from its black backing to its white patch. */
    static Rectangle neutralRow(int width, int height) {
        return new Rectangle((int) (0.2 * width), (int) (0.6 * height), (int) (0.6 * width), (int) (0.1 * height));
    }

    /**
     * The middle of neutral patch {@code index} (0 = brightest), kept off the
     * patch edges, start and size even so that every colour of the mosaic
     * counts alike.
     */
    static Rectangle neutralPatch(int width, int height, int index) {
        int x = (int) ((0.2 + 0.1 * index + 0.02) * width) & ~1;
        int y = (int) (0.62 * height) & ~1;
        return new Rectangle(x, y, (int) (0.06 * width) & ~1, (int) (0.06 * height) & ~1);
    }

    // ---- Raw counts

    /** Sensor counts of a raw frame: the camera delivers them left-aligned in 16 bits. */
    static int count(BufferedImage raw, int bitDepth, int x, int y) {
        return raw.getRaster().getSample(x, y, 0) >> (16 - bitDepth);
    }

    /** How many pixels hold each count, 0 .. 2^bitDepth - 1. */
    static int[] histogram(BufferedImage raw, int bitDepth) {
        int[] histogram = new int[1 << bitDepth];
        for (short pixel : ushorts(raw)) histogram[(pixel & 0xFFFF) >> (16 - bitDepth)]++;
        return histogram;
    }

    /** The count below which the given fraction of the pixels lies. */
    static int percentile(int[] histogram, double fraction) {
        long total = 0;
        for (int n : histogram) total += n;
        long wanted = (long) Math.ceil(fraction * total), seen = 0;
        for (int c = 0; c < histogram.length; c++) {
            seen += histogram[c];
            if (seen >= wanted && seen > 0) return c;
        }
        return histogram.length - 1;
    }

    /** Median count of a region. */
    static int medianCount(BufferedImage raw, int bitDepth, Rectangle region) {
        int[] values = raw.getRaster().getSamples(region.x, region.y, region.width, region.height, 0, (int[]) null);
        Arrays.sort(values);
        return values[values.length / 2] >> (16 - bitDepth);
    }

    static boolean samePixels(BufferedImage a, BufferedImage b) {
        return a.getWidth() == b.getWidth() && a.getHeight() == b.getHeight() && Arrays.equals(ushorts(a), ushorts(b));
    }

    static short[] ushorts(BufferedImage raw) {
        return ((DataBufferUShort) raw.getRaster().getDataBuffer()).getData();
    }

    /** A raw frame (or part of it) as 8-bit grey through display limits, for looking at. */
    static BufferedImage view(BufferedImage raw, int bitDepth, int low, int high, Rectangle part) {
        BufferedImage grey = new BufferedImage(part.width, part.height, BufferedImage.TYPE_BYTE_GRAY);
        byte[] out = ((DataBufferByte) grey.getRaster().getDataBuffer()).getData();
        double scale = 255.0 / Math.max(1, high - low);
        for (int y = 0; y < part.height; y++)
            for (int x = 0; x < part.width; x++) {
                double level = (count(raw, bitDepth, part.x + x, part.y + y) - low) * scale;
                out[y * part.width + x] = (byte) Math.round(Math.max(0, Math.min(255, level)));
            }
        return grey;
    }

    // ---- 8-bit and colour frames

    /** Median grey level of a region of an 8-bit frame. */
    static int medianGrey(BufferedImage grey, Rectangle region) {
        int[] values = grey.getRaster().getSamples(region.x, region.y, region.width, region.height, 0, (int[]) null);
        Arrays.sort(values);
        return values[values.length / 2];
    }

    /** Medians of red, green and blue in a region of a 0x00RRGGBB frame. */
    static int[] medianColour(BufferedImage colour, Rectangle region) {
        int[] pixels = ((DataBufferInt) colour.getRaster().getDataBuffer()).getData();
        int n = region.width * region.height;
        int[][] channels = new int[3][n];
        for (int y = 0; y < region.height; y++)
            for (int x = 0; x < region.width; x++) {
                int rgb = pixels[(region.y + y) * colour.getWidth() + region.x + x];
                for (int c = 0; c < 3; c++) channels[c][y * region.width + x] = (rgb >> (16 - 8 * c)) & 0xFF;
            }
        int[] medians = new int[3];
        for (int c = 0; c < 3; c++) {
            Arrays.sort(channels[c]);
            medians[c] = channels[c][n / 2];
        }
        return medians;
    }

    /** "R : G : B" relative to green, e.g. "1.18 : 1 : 0.82". */
    static String ratio(int[] rgb) {
        double green = Math.max(1, rgb[1]);
        return String.format(Locale.ROOT, "%.2f : 1 : %.2f", rgb[0] / green, rgb[2] / green);
    }
}
