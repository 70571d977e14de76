import java.awt.Color;
import java.awt.Font;
import java.awt.FontMetrics;
import java.awt.Graphics2D;
import java.awt.RenderingHints;
import java.awt.image.BufferedImage;
import java.io.BufferedReader;
import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.io.InputStreamReader;
import java.io.PrintWriter;
import java.nio.charset.StandardCharsets;
import java.util.EnumMap;
import java.util.HashMap;
import java.util.Map;

import javax.imageio.ImageIO;

/**
 * Text for the overview picture from glyphs drawn once at build time.
 *
 * <p>The JDK's font rasteriser calls back into Java from native code without
 * checking for exceptions, and -Xcheck:jni reports every such call as a
 * "WARNING in native method" - the very line that fails a session run under
 * the check. So the build draws the glyphs in a JVM of its own without the
 * check ({@code java Glyphs <folder>} writes glyphs.png and glyphs.txt), and
 * the demo only copies pixels from them. Without those files (classes compiled
 * by hand) the text is drawn by the JDK after all.
 */
final class Glyphs {
    enum Style {
        TITLE(Font.BOLD, 19), HEADER(Font.BOLD, 14), BOLD(Font.BOLD, 11), PLAIN(Font.PLAIN, 11);

        final Font font;

        Style(int weight, int size) {
            font = new Font(Font.SANS_SERIF, weight, size);
        }
    }

    /** Every character the overview writes; others show as '?'. */
    static final String CHARACTERS;
    static {
        StringBuilder s = new StringBuilder();
        for (char c = ' '; c <= '~'; c++) s.append(c);
        CHARACTERS = s.append("\u00b7\u00d7\u00b0\u2192").toString();
    }
    /** Room around each glyph for the parts that reach past its advance. */
    private static final int PAD = 3;

    /** Per style: the glyph cells (coverage in alpha, white), their size, ascent and advances. */
    private static final class Atlas {
        BufferedImage coverage;
        int cellWidth, cellHeight, ascent;
        int[] advances;
        final Map<Integer, BufferedImage> tinted = new HashMap<>();
    }

    private final Map<Style, Atlas> atlases;

    private Glyphs(Map<Style, Atlas> atlases) {
        this.atlases = atlases;
    }

    /** Glyphs from the class path, or the JDK's fonts when the build drew none. */
    static Glyphs load() {
        try (InputStream image = Glyphs.class.getResourceAsStream("/glyphs.png");
             InputStream metrics = Glyphs.class.getResourceAsStream("/glyphs.txt")) {
            if (image == null || metrics == null) return new Glyphs(null);
            BufferedImage sheet = ImageIO.read(image);
            BufferedReader lines = new BufferedReader(new InputStreamReader(metrics, StandardCharsets.UTF_8));
            Map<Style, Atlas> atlases = new EnumMap<>(Style.class);
            int top = 0;
            for (String line; (line = lines.readLine()) != null; ) {
                String[] f = line.trim().split(" ");
                Atlas a = new Atlas();
                a.cellWidth = Integer.parseInt(f[1]);
                a.cellHeight = Integer.parseInt(f[2]);
                a.ascent = Integer.parseInt(f[3]);
                a.advances = new int[CHARACTERS.length()];
                for (int i = 0; i < a.advances.length; i++) a.advances[i] = Integer.parseInt(f[4 + i]);
                a.coverage = sheet.getSubimage(0, top, a.cellWidth * CHARACTERS.length(), a.cellHeight);
                top += a.cellHeight;
                atlases.put(Style.valueOf(f[0]), a);
            }
            return new Glyphs(atlases.size() == Style.values().length ? atlases : null);
        } catch (IOException | RuntimeException e) {
            return new Glyphs(null);
        }
    }

    /** Draws text with its baseline at y. */
    void draw(Graphics2D g, String text, Style style, Color colour, int x, int y) {
        if (atlases == null) {
            g.setFont(style.font);
            g.setColor(colour);
            g.drawString(text, x, y);
            return;
        }
        Atlas a = atlases.get(style);
        BufferedImage glyphs = a.tinted.computeIfAbsent(colour.getRGB(), rgb -> tint(a.coverage, rgb));
        for (int i = 0; i < text.length(); i++) {
            int k = index(text.charAt(i));
            int dx = x - PAD, dy = y - a.ascent - PAD, sx = k * a.cellWidth;
            g.drawImage(glyphs, dx, dy, dx + a.cellWidth, dy + a.cellHeight, sx, 0, sx + a.cellWidth, a.cellHeight, null);
            x += a.advances[k];
        }
    }

    int width(String text, Style style) {
        if (atlases == null) {
            BufferedImage scratch = new BufferedImage(1, 1, BufferedImage.TYPE_INT_RGB);
            return scratch.createGraphics().getFontMetrics(style.font).stringWidth(text);
        }
        int width = 0;
        for (int i = 0; i < text.length(); i++) width += atlases.get(style).advances[index(text.charAt(i))];
        return width;
    }

    private static int index(char c) {
        int k = CHARACTERS.indexOf(c);
        return k >= 0 ? k : CHARACTERS.indexOf('?');
    }

    private static BufferedImage tint(BufferedImage coverage, int rgb) {
        BufferedImage tinted = new BufferedImage(coverage.getWidth(), coverage.getHeight(), BufferedImage.TYPE_INT_ARGB);
        for (int y = 0; y < coverage.getHeight(); y++)
            for (int x = 0; x < coverage.getWidth(); x++) {
                int alpha = 255 - coverage.getRaster().getSample(x, y, 0);
                tinted.setRGB(x, y, alpha << 24 | (rgb & 0xFFFFFF));
            }
        return tinted;
    }

    /**
     * Draws the glyphs of every style, black on white (a row of cells per
     * style), into glyphs.png, and their cell sizes and advances into glyphs.txt.
     */
    public static void main(String[] args) throws IOException {
        System.setProperty("java.awt.headless", "true");
        File folder = new File(args[0]);
        Style[] styles = Style.values();
        BufferedImage probe = new BufferedImage(1, 1, BufferedImage.TYPE_BYTE_GRAY);
        FontMetrics[] metrics = new FontMetrics[styles.length];
        int[] cellWidth = new int[styles.length], cellHeight = new int[styles.length];
        int width = 0, height = 0;
        for (int s = 0; s < styles.length; s++) {
            Graphics2D g = probe.createGraphics();
            hints(g);
            metrics[s] = g.getFontMetrics(styles[s].font);
            int widest = 0;
            for (char c : CHARACTERS.toCharArray()) widest = Math.max(widest, metrics[s].charWidth(c));
            cellWidth[s] = widest + 2 * PAD;
            cellHeight[s] = metrics[s].getAscent() + metrics[s].getDescent() + 2 * PAD;
            width = Math.max(width, cellWidth[s] * CHARACTERS.length());
            height += cellHeight[s];
        }
        BufferedImage sheet = new BufferedImage(width, height, BufferedImage.TYPE_BYTE_GRAY);
        Graphics2D g = sheet.createGraphics();
        hints(g);
        g.setColor(Color.WHITE);
        g.fillRect(0, 0, width, height);
        g.setColor(Color.BLACK);
        try (PrintWriter text = new PrintWriter(new File(folder, "glyphs.txt"), "UTF-8")) {
            int top = 0;
            for (int s = 0; s < styles.length; s++) {
                g.setFont(styles[s].font);
                text.print(styles[s] + " " + cellWidth[s] + " " + cellHeight[s] + " " + metrics[s].getAscent());
                for (int k = 0; k < CHARACTERS.length(); k++) {
                    char c = CHARACTERS.charAt(k);
                    g.setClip(k * cellWidth[s], top, cellWidth[s], cellHeight[s]);
                    g.drawString(String.valueOf(c), k * cellWidth[s] + PAD, top + PAD + metrics[s].getAscent());
                    text.print(" " + metrics[s].charWidth(c));
                }
                text.println();
                top += cellHeight[s];
            }
        }
        g.dispose();
        ImageIO.write(sheet, "png", new File(folder, "glyphs.png"));
    }

    private static void hints(Graphics2D g) {
        g.setRenderingHint(RenderingHints.KEY_TEXT_ANTIALIASING, RenderingHints.VALUE_TEXT_ANTIALIAS_ON);
        g.setRenderingHint(RenderingHints.KEY_FRACTIONALMETRICS, RenderingHints.VALUE_FRACTIONALMETRICS_OFF);
    }
}
