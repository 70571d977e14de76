import java.awt.BasicStroke;
import java.awt.Color;
import java.awt.Font;
import java.awt.GradientPaint;
import java.awt.Graphics2D;
import java.awt.Rectangle;
import java.awt.RenderingHints;
import java.awt.image.BufferedImage;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;
import java.util.Locale;

import javax.imageio.IIOImage;
import javax.imageio.ImageIO;
import javax.imageio.ImageWriteParam;
import javax.imageio.ImageWriter;
import javax.imageio.stream.ImageOutputStream;

/**
 * The overview picture of a demo run: per model a header line and a row of
 * thumbnails with captions (a corner of a raw frame enlarged, grey and colour frames
 * before and after the display range and white balance, the image read back
 * from the recorder memory) and the histogram of a raw frame with the display
 * limits chosen.
 */
final class ContactSheet {
    static final int THUMB = 170, HISTOGRAM_WIDTH = 268, GAP = 12, MARGIN = 18;
    private static final int CAPTION = 34, HEADER = 44, TITLE = 66;
    private static final Color BACKGROUND = new Color(0xF4F5F7), CARD = Color.WHITE, BORDER = new Color(0xD5D8DD),
            TEXT = new Color(0x1F2328), MUTED = new Color(0x59636E), FAILED = new Color(0xC62828),
            LIMITS = new Color(0x1565C0),
            REGION = new Color(0xFFC400), PATCH = new Color(0xFF1744);

    /** The overview's text styles, in the JDK's own fonts. */
    private enum Style {
        TITLE(Font.BOLD, 19), HEADER(Font.BOLD, 14), BOLD(Font.BOLD, 11), PLAIN(Font.PLAIN, 11);

        final Font font;

        Style(int weight, int size) {
            font = new Font(Font.SANS_SERIF, weight, size);
        }
    }

    private Graphics2D g;

    private ContactSheet() {}

    static BufferedImage draw(List<ModelRun> runs) {
        return new ContactSheet().sheet(runs);
    }

    /** Draws the overview into a PNG at the strongest compression: it is meant to be passed around. */
    static void write(List<ModelRun> runs, Path file) throws IOException {
        ImageWriter writer = ImageIO.getImageWritersByFormatName("png").next();
        ImageWriteParam param = writer.getDefaultWriteParam();
        param.setCompressionMode(ImageWriteParam.MODE_EXPLICIT);
        param.setCompressionQuality(0f);
        Files.deleteIfExists(file);
        try (ImageOutputStream stream = ImageIO.createImageOutputStream(file.toFile())) {
            writer.setOutput(stream);
            writer.write(null, new IIOImage(draw(runs), null, null), param);
        } finally {
            writer.dispose();
        }
    }

    private BufferedImage sheet(List<ModelRun> runs) {
        int width = 2 * MARGIN + 6 * (THUMB + GAP) + HISTOGRAM_WIDTH;
        int rowHeight = HEADER + THUMB + CAPTION + GAP;
        int height = TITLE + runs.size() * rowHeight + MARGIN - GAP;
        BufferedImage sheet = new BufferedImage(width, height, BufferedImage.TYPE_INT_RGB);
        g = sheet.createGraphics();
        g.setRenderingHint(RenderingHints.KEY_ANTIALIASING, RenderingHints.VALUE_ANTIALIAS_ON);
        g.setRenderingHint(RenderingHints.KEY_TEXT_ANTIALIASING, RenderingHints.VALUE_TEXT_ANTIALIAS_ON);
        g.setColor(BACKGROUND);
        g.fillRect(0, 0, width, height);
        text("Demo session on the simulated cameras", Style.TITLE, TEXT, MARGIN, MARGIN + 18);
        text("Each model in turn through the Java client, full sensor, software trigger: frames before and "
                     + "after AutoMinMax (on the yellow region) and WhiteBalance (on the red patch), and an image read "
                     + "back from the recorder memory.", Style.PLAIN, MUTED, MARGIN, MARGIN + 36);
        int y = TITLE;
        for (ModelRun run : runs) {
            drawModel(run, y);
            y += rowHeight;
        }
        g.dispose();
        return sheet;
    }

    private void drawModel(ModelRun run, int top) {
        text(run.model, Style.HEADER, TEXT, MARGIN, top + 16);
        int x = MARGIN + width(run.model, Style.HEADER) + 10;
        if (run.width > 0) {
            text(String.format("%d \u00d7 %d %s, %d bits, serial %d, camera type 0x%X", run.width, run.height,
                                       run.colour ? "colour (Bayer mosaic)" : "monochrome", run.bitDepth,
                                       run.serialNumber, run.cameraType), Style.PLAIN, MUTED, x, top + 16);
        }
        String facts = String.format(Locale.ROOT, "exposure %d ms \u00b7 %d frames triggered, %.1f frames/s \u00b7 "
                                     + "sensor %s (setpoint %d \u00b0C) \u00b7 display limits %s \u00b7 balance R/G/B %s",
                                     run.exposureMs, run.framesTriggered, run.framesPerSecond,
                                     run.sensorTemperatures().replace("->", "\u2192").replace(" C", " \u00b0C"),
                                     run.coolingSetpoint, run.limitsText(), run.balanceText());
        Color colour = MUTED;
        for (ModelRun.Step step : run.steps)
            if (!step.ok) {
                facts = "FAILED at " + step.name + ": " + step.result;
                colour = FAILED;
                break;
            }
        text(facts, Style.PLAIN, colour, MARGIN, top + 33);

        int y = top + HEADER, maxCount = run.maxCount();
        int low = run.displayLimits != null ? run.displayLimits[0] : 0;
        int high = run.displayLimits != null ? run.displayLimits[1] : maxCount;
        String kind = run.colourKind();
        int bits = run.bitDepth;

        // The top left corner twice enlarged: single pixels, their noise and the frame number.
        BufferedImage crop = null;
        if (run.raw != null) {
            Rectangle corner = new Rectangle(0, 0, Math.min(THUMB / 2, run.raw.getWidth()),
                                             Math.min(THUMB / 2, run.raw.getHeight()));
            crop = enlarge(Frames.view(run.raw, bits, low, high, corner), 2);
        }
        x = MARGIN;
        x = panel(x, y, crop, null, null, "raw.png (16-bit)", "corner 2:1, frame number");
        x = panel(x, y, run.greyBefore, null, null, "grey-before.png",
                  "0.." + maxCount + " \u2192 chart " + ModelRun.greyScaleText(run.greyScaleBefore));
        x = panel(x, y, run.greyAfter, run.autoRangeRegion, REGION, "grey-after.png",
                  run.limitsText() + " \u2192 chart " + ModelRun.greyScaleText(run.greyScaleAfter));
        x = panel(x, y, run.colourBefore, null, null, kind + "-before.png",
                  run.patchColourBefore != null ? "R:G:B " + Frames.ratio(run.patchColourBefore)
                                                : "limits 0.." + maxCount);
        x = panel(x, y, run.colourAfter, run.colour ? run.balancePatch : run.autoRangeRegion,
                  run.colour ? PATCH : REGION, kind + "-after.png",
                  run.patchColourAfter != null ? "R:G:B " + Frames.ratio(run.patchColourAfter)
                                               : "limits " + run.limitsText());
        BufferedImage stored = run.recorderImage == null ? null : Frames.view(
                run.recorderImage, bits, low, high, new Rectangle(0, 0, run.recorderImage.getWidth(),
                                                                  run.recorderImage.getHeight()));
        x = panel(x, y, stored, null, null, "recorder.png (16-bit)",
                  run.recorderMatchesLiveFrame == null ? "not read"
                  : "image " + run.recorderImageNumber + (run.recorderMatchesLiveFrame ? " = raw frame" : " differs!"));
        histogram(x, y, run, low, high);
    }

    /** A thumbnail fitted into the panel's square, an outlined region on it, and two caption lines. */
    private int panel(int x, int y, BufferedImage image, Rectangle region, Color regionColour,
                             String title, String caption) {
        card(x, y, THUMB, THUMB);
        if (image != null) {
            double scale = Math.min(1.0, Math.min((double) THUMB / image.getWidth(), (double) THUMB / image.getHeight()));
            BufferedImage thumb = shrink(image, (int) Math.round(image.getWidth() * scale),
                                         (int) Math.round(image.getHeight() * scale));
            int tx = x + (THUMB - thumb.getWidth()) / 2, ty = y + (THUMB - thumb.getHeight()) / 2;
            g.drawImage(thumb, tx, ty, null);
            if (region != null) {
                g.setColor(regionColour);
                g.setStroke(new BasicStroke(1.5f));
                g.drawRect(tx + (int) Math.round(region.x * scale), ty + (int) Math.round(region.y * scale),
                           Math.max(2, (int) Math.round(region.width * scale)),
                           Math.max(2, (int) Math.round(region.height * scale)));
            }
        } else {
            text("not taken", Style.PLAIN, MUTED, x + THUMB / 2 - 22, y + THUMB / 2);
        }
        text(title, Style.BOLD, TEXT, x, y + THUMB + 14);
        text(caption, Style.PLAIN, MUTED, x, y + THUMB + 28);
        return x + THUMB + GAP;
    }

    /** The raw frame's histogram on a log scale, the display limits and the grey ramp they give. */
    private void histogram(int x, int y, ModelRun run, int low, int high) {
        card(x, y, HISTOGRAM_WIDTH, THUMB);
        int[] histogram = run.rawHistogram();
        int maxCount = run.maxCount();
        int px = x + 10, pw = HISTOGRAM_WIDTH - 20, py = y + 22, ph = THUMB - 62;
        text("raw.png histogram, log scale", Style.BOLD, TEXT, x + 8, y + 14);
        text("display limits (blue) and the grey they give", Style.PLAIN, MUTED, x, y + THUMB + 14);
        text("counts 0.." + maxCount + ", a bar per " + Math.max(1, (maxCount + 1) / pw) + " counts",
                  Style.PLAIN, MUTED, x, y + THUMB + 28);
        if (histogram == null) return;

        int bins = pw, largest = 1;
        long[] binned = new long[bins];
        for (int c = 0; c < histogram.length; c++) binned[(int) ((long) c * bins / histogram.length)] += histogram[c];
        for (long n : binned) largest = (int) Math.max(largest, n);
        int lx = px + (int) ((long) low * pw / (maxCount + 1)), hx = px + (int) ((long) high * pw / (maxCount + 1));
        g.setColor(new Color(0xDCE8F7));
        g.fillRect(lx, py, Math.max(1, hx - lx), ph);
        g.setColor(new Color(0x3C4650));
        for (int b = 0; b < bins; b++) {
            if (binned[b] == 0) continue;
            int h = (int) Math.round(ph * Math.log1p(binned[b]) / Math.log1p(largest));
            g.drawLine(px + b, py + ph, px + b, py + ph - Math.max(1, h));
        }
        g.setColor(BORDER);
        g.drawLine(px, py + ph, px + pw, py + ph);
        g.setColor(LIMITS);
        g.setStroke(new BasicStroke(1.5f));
        g.drawLine(lx, py - 4, lx, py + ph);
        g.drawLine(hx, py - 4, hx, py + ph);

        // The grey each count shows with these limits.
        int ry = py + ph + 5;
        g.setColor(Color.BLACK);
        g.fillRect(px, ry, lx - px, 9);
        g.setPaint(new GradientPaint(lx, 0, Color.BLACK, Math.max(lx + 1, hx), 0, Color.WHITE));
        g.fillRect(lx, ry, Math.max(1, hx - lx), 9);
        g.setColor(Color.WHITE);
        g.fillRect(hx, ry, px + pw - hx, 9);
        g.setColor(BORDER);
        g.setStroke(new BasicStroke(1f));
        g.drawRect(px, ry, pw, 9);

        String lowText = Integer.toString(low), highText = Integer.toString(high);
        int lowWidth = width(lowText, Style.PLAIN), highWidth = width(highText, Style.PLAIN);
        int lowX = Math.max(px, lx - lowWidth / 2);
        int highX = Math.max(Math.min(px + pw - highWidth, hx - highWidth / 2), lowX + lowWidth + 4);
        text(lowText, Style.PLAIN, LIMITS, lowX, ry + 22);
        text(highText, Style.PLAIN, LIMITS, highX, ry + 22);
    }

    private void card(int x, int y, int w, int h) {
        g.setColor(CARD);
        g.fillRect(x, y, w, h);
        g.setColor(BORDER);
        g.setStroke(new BasicStroke(1f));
        g.drawRect(x - 1, y - 1, w + 1, h + 1);
    }

    private static BufferedImage enlarge(BufferedImage image, int factor) {
        BufferedImage large = new BufferedImage(image.getWidth() * factor, image.getHeight() * factor, image.getType());
        Graphics2D g = large.createGraphics();
        g.drawImage(image, 0, 0, large.getWidth(), large.getHeight(), null);  // nearest neighbour: whole pixels
        g.dispose();
        return large;
    }

    /** Box-filtered reduction: each thumbnail pixel is the mean of the pixels it covers. */
    static BufferedImage shrink(BufferedImage image, int width, int height) {
        int w = image.getWidth(), h = image.getHeight();
        int[] source;
        if (image.getRaster().getNumBands() == 1) {
            // Grey levels as they are: getRGB would take them as linear light and brighten them.
            source = image.getRaster().getSamples(0, 0, w, h, 0, (int[]) null);
            for (int i = 0; i < source.length; i++) source[i] *= 0x010101;
        } else {
            source = image.getRGB(0, 0, w, h, null, 0, w);
        }
        BufferedImage thumb = new BufferedImage(width, height, BufferedImage.TYPE_INT_RGB);
        for (int ty = 0; ty < height; ty++) {
            int y0 = (int) ((long) ty * h / height), y1 = Math.max(y0 + 1, (int) ((long) (ty + 1) * h / height));
            for (int tx = 0; tx < width; tx++) {
                int x0 = (int) ((long) tx * w / width), x1 = Math.max(x0 + 1, (int) ((long) (tx + 1) * w / width));
                long r = 0, gr = 0, b = 0;
                for (int sy = y0; sy < y1; sy++)
                    for (int sx = x0; sx < x1; sx++) {
                        int rgb = source[sy * w + sx];
                        r += (rgb >> 16) & 0xFF;
                        gr += (rgb >> 8) & 0xFF;
                        b += rgb & 0xFF;
                    }
                long n = (long) (y1 - y0) * (x1 - x0);
                thumb.setRGB(tx, ty, (int) (r / n) << 16 | (int) (gr / n) << 8 | (int) (b / n));
            }
        }
        return thumb;
    }

    /** Draws text with its baseline at y. */
    private void text(String text, Style style, Color colour, int x, int y) {
        g.setFont(style.font);
        g.setColor(colour);
        g.drawString(text, x, y);
    }

    private int width(String text, Style style) {
        return g.getFontMetrics(style.font).stringWidth(text);
    }
}
