"""Running reactions from Python: product sets of Reaction.run and the Molecule reaction methods,
their order and limit, the atoms and stereo the templates carry over, coordinates, and the errors."""
import gzip
import pathlib
import warnings

import pytest

import quillmere as q
from shared_data import needs_shared_data


def mol(smiles):
    return q.Molecule.from_smiles(smiles)


def canon(smiles):
    return mol(smiles).to_smiles()


def run(smirks, *reactants, **params):
    return q.parse_smirks(smirks).run([mol(s) for s in reactants], q.ReactionRunParams(**params))


def smiles_sets(sets):
    return [[p.to_smiles() for p in products] for products in sets]


# ---- Products ---------------------------------------------------------------------------------------

# Each expected product is worked out from the templates: mapped atoms come from the product
# template, unmatched reactant atoms hang on the mapped atom they were reached from, matched atoms
# without a map number in the product are dropped, and a bond the reactant template has between two
# mapped atoms but the product template leaves out stays broken.
@pytest.mark.parametrize("smirks, reactants, expected", [
    # amide formation: the acid's OH is unmapped and dropped; C:1 and N:3 get a new bond, the
    # methyl groups are carried from the atoms they hang on.
    ("[C:1](=[O:2])[OH].[N;!H0:3]>>[C:1](=[O:2])[N:3]", ("CC(=O)O", "CN"), ["CNC(C)=O"]),
    # ester hydrolysis: the C(=O)-O-C bond pair is split; each side gets a new template O.
    ("[C:1](=[O:2])[O:3][C:4]>>[C:1](=[O:2])[O:3].[C:4]O", ("CC(=O)OC",), ["CC(=O)O", "CO"]),
    # ring closure inside one molecule: the bromine is unmapped (dropped), the chain between C:1
    # and O:2 is walked from C:1 and reaches O:2, which closes the five-membered ring.
    ("([Br][C:1].[OH:2])>>[C:1][O:2]", ("BrCCCCO",), ["C1CCOC1"]),
    # a substituent swap keeps every other substituent of the mapped carbon.
    ("[C:1][Br:2]>>[C:1][I:2]", ("OCCBr",), ["OCCI"]),
])
def test_products_of_small_reactions(smirks, reactants, expected):
    sets = run(smirks, *reactants)
    assert smiles_sets(sets) == [[canon(s) for s in expected]]


@pytest.mark.parametrize("smirks, expected", [
    # the same tag on both sides: the centre is retained (flag 2); the product lists the C-I bond
    # first and then F, Cl, an even permutation of the reactant's F, Cl, Br order, so no change.
    ("[C@:1][Br:2]>>[C@:1][I:2]", "F[C@H](Cl)I"),
    # opposite tags: inversion (flag 1).
    ("[C@:1][Br:2]>>[C@@:1][I:2]", "F[C@@H](Cl)I"),
])
def test_mapped_centre_retained_or_inverted(smirks, expected):
    sets = run(smirks, "F[C@H](Cl)Br")
    assert smiles_sets(sets) == [[canon(expected)]]


def test_template_makes_a_centre():
    # An unspecified reactant centre and a tagged product atom (flag 4): the product atom keeps the
    # template's tag over its own bond order I, F, Cl, H, which I[C@H](F)Cl states as I, H, F, Cl
    # (two swaps, the same tag).
    sets = run("[C:1][Br:2]>>[C@:1][I:2]", "FC(Cl)Br")
    assert smiles_sets(sets) == [[canon("I[C@H](F)Cl")]]


@pytest.mark.parametrize("reactant, expected", [
    ("F/C=C/CBr", "F/C=C/CI"),
    ("F/C=C\\CBr", "F/C=C\\CI"),
])
def test_double_bond_stereo_forwarded_from_the_reactant(reactant, expected):
    # The double bond is copied by the walk without directions; its trans or cis label and its
    # stereo atoms come over from the reactant bond.
    sets = run("[C:1][Br:2]>>[C:1][I:2]", reactant)
    assert smiles_sets(sets) == [[canon(expected)]]


@pytest.mark.parametrize("product, expected", [
    # directed template bonds on both ends settle the product bond: both "/" is trans, "/" and
    # "\" cis, whatever the reactant said.
    ("[F:3]/[C:1]=[C:2]/[F:4]", "F/C=C/F"),
    ("[F:3]/[C:1]=[C:2]\\[F:4]", "F/C=C\\F"),
])
def test_double_bond_stereo_from_directed_template_bonds(product, expected):
    # the symmetric template matches in both directions: two sets, the same product
    sets = run("[F:3][C:1]=[C:2][F:4]>>" + product, "F/C=C\\F")
    assert smiles_sets(sets) == [[canon(expected)]] * 2


def test_template_double_bond_without_directions_clears_stereo():
    # both ends of the template's double bond have neighbours but no directed bond: the template
    # leaves the configuration unknown, whatever the reactant said.
    sets = run("[F:3][C:1]=[C:2][F:4]>>[F:3][C:1]=[C:2][F:4]", "F/C=C/F")
    assert smiles_sets(sets) == [[canon("FC=CF")]] * 2


def test_enhanced_stereo_group_is_carried():
    sets = run("[C:1][Br:2]>>[C:1][I:2]", "C[C@H](O)CBr |o1:1|")
    (product,) = sets[0]
    stereo_only = q.CxSmilesWriteParams(fields=q.CxSmilesFields.ENHANCED_STEREO)
    assert (product.to_cx_smiles_with_params(stereo_only)
            == mol("C[C@H](O)CI |o1:1|").to_cx_smiles_with_params(stereo_only))


def test_reactant_coordinates_reach_the_product():
    reactant = mol("CBr |(1.5,2,0;3,4,0)|")
    sets = q.parse_smirks("[C:1][Br:2]>>[C:1][I:2]").run([reactant], q.ReactionRunParams())
    (product,) = sets[0]
    # Both atoms are mapped; the product atoms are numbered in template order.
    assert product.coordinates_3d() == [[1.5, 2.0, 0.0], [3.0, 4.0, 0.0]]
    # an atom that only the product template holds has no reactant point: it stays at the origin
    (added,) = q.parse_smirks("[C:1][Br:2]>>[C:1]([Br:2])O").run([reactant], q.ReactionRunParams())[0]
    assert added.coordinates_3d() == [[1.5, 2.0, 0.0], [3.0, 4.0, 0.0], [0.0, 0.0, 0.0]]
    # without reactant conformers the product has none
    assert run("[C:1][Br:2]>>[C:1][I:2]", "CBr")[0][0].conformers_3d() == []


# ---- Combinations -----------------------------------------------------------------------------------

TWO = "[C:1][OH].[N;H2:3]>>[C:1][N:3]"
ACID_SIDE, AMINE_SIDE = "OCC(C)O", "NCC(N)CCN"


def test_combinations_vary_the_last_template_fastest():
    # two C-OH matches times three NH2 matches: the first acid-side match (the CH2 carbon) holds
    # for three sets while the amine-side match runs through its three, then the second (the CH).
    sets = run(TWO, ACID_SIDE, AMINE_SIDE)
    assert len(sets) == 6 and all(len(s) == 1 for s in sets)
    on_ch2 = q.parse_smarts("[NX3][CH2][CH]([CH3])[OH]")
    on_ch = q.parse_smarts("[NX3][CH]([CH3])[CH2][OH]")
    assert [s[0].has_substruct_match(on_ch2) for s in sets] == [True] * 3 + [False] * 3
    assert [s[0].has_substruct_match(on_ch) for s in sets] == [False] * 3 + [True] * 3
    texts = smiles_sets(sets)
    assert len({t[0] for t in texts[:3]}) == 3 and len({t[0] for t in texts[3:]}) == 3


@pytest.mark.parametrize("limit, count, message", [
    (4, 4, "Maximum product count hit 4, stopping reaction early...\n"),
    (6, 6, ""),
    (0, 6, ""),
])
def test_max_products(recwarn, limit, count, message):
    reaction = q.parse_smirks(TWO)
    reactants = [mol(ACID_SIDE), mol(AMINE_SIDE)]
    all_sets = smiles_sets(reaction.run(reactants, q.ReactionRunParams()))
    recwarn.clear()
    sets = smiles_sets(reaction.run(reactants, q.ReactionRunParams(max_products=limit)))
    assert sets == all_sets[:count]
    assert "".join(f"{w.message}\n" for w in recwarn) == message


@pytest.mark.parametrize("smirks, reactants", [
    ("[C:1][OH:2]>>[C:1][O:2]C", ["OCC(O)C(O)C(O)C(O)CO"]),     # six hydroxyls of a sugar
    ("[C:1].[N:2]>>[C:1][N:2]", ["CCCCCC", "N"]),               # six carbons, one nitrogen
])
def test_a_cap_on_the_matches_alone_says_nothing(recwarn, smirks, reactants):
    # The cap also bounds each template's matches, so when only one template has more than one
    # match, no combination is left over for the runner to report: three of six sets, nothing said.
    reaction = q.parse_smirks(smirks)
    reactants = [mol(r) for r in reactants]
    all_sets = smiles_sets(reaction.run(reactants, q.ReactionRunParams()))
    recwarn.clear()
    assert smiles_sets(reaction.run(reactants, q.ReactionRunParams(max_products=3))) == all_sets[:3]
    assert len(all_sets) == 6 and not recwarn.list


def test_symmetric_template_gives_one_set_per_ordering():
    # uniquify is off: the two carbons of ethane match in both orders.
    sets = run("[C:1][C:2]>>[C:1]=[C:2]", "CC")
    assert smiles_sets(sets) == [[canon("C=C")], [canon("C=C")]]


@pytest.mark.parametrize("reactant, count", [
    ("CBr", 1),
    ("CBr |atomProp:0._protected.0|", 0),  # any value protects, even 0
    ("CBr |atomProp:1._protected.1|", 0),
    ("BrCCBr |atomProp:1._protected.1|", 1),  # only the match touching the atom goes
])
def test_protected_atoms_take_no_part(reactant, count):
    assert len(run("[C:1][Br:2]>>[C:1][I:2]", reactant)) == count


def test_template_larger_than_reactant_gives_nothing():
    assert run("[C:1][C:2][C:3][C:4]>>[C:1][C:4]", "CCC") == []


# ---- The Molecule methods ---------------------------------------------------------------------------

def test_reaction_products_runs_one_template():
    reaction = q.parse_smirks("[C:1](=[O:2])[OH].[N;!H0:3]>>[C:1](=[O:2])[N:3]")
    sets = mol("CC(=O)O").reaction_products(reaction, 0)
    # the amine slot is an empty placeholder: only the template's own N:3 comes in
    assert smiles_sets(sets) == [[canon("CC(N)=O")]]
    assert reaction.is_initialized()


def test_reaction_products_from_inputs_lists_the_reactants():
    reaction = q.parse_smirks("[C:1](=[O:2])[OH].[N;!H0:3]>>[C:1](=[O:2])[N:3]")
    receiver = mol("O")
    sets = receiver.reaction_products_from_inputs(reaction, [mol("CC(=O)O"), mol("CN")], q.ReactionRunParams())
    assert smiles_sets(sets) == [[canon("CNC(C)=O")]]
    with_params = mol("CC(=O)O").reaction_products_with_params(
        reaction, 0, q.ReactionSingleRunParams(coordinate_selection=q.ReactionCoordinateSelection.auto()))
    assert smiles_sets(with_params) == [[canon("CC(N)=O")]]


def test_parameter_classes():
    p = q.ReactionRunParams(max_products=7, coordinate_selections=[q.ReactionCoordinateSelection.two_d(3)])
    assert p.max_products == 7
    assert [s.id for s in p.coordinate_selections] == [3]
    assert q.ReactionRunParams().max_products == 1000
    assert q.ReactionSingleRunParams().coordinate_selection.is_auto
    assert q.ReactionSingleRunParams(coordinate_selection=q.ReactionCoordinateSelection.three_d(2)).coordinate_selection.id == 2
    auto, two_d, three_d = (q.ReactionCoordinateSelection.auto(), q.ReactionCoordinateSelection.two_d(3),
                            q.ReactionCoordinateSelection.three_d(0))
    assert (auto.id, auto.is_auto, auto.is_2d, auto.is_3d) == (None, True, False, False)
    assert (two_d.id, two_d.is_auto, two_d.is_2d, two_d.is_3d) == (3, False, True, False)
    assert (three_d.id, three_d.is_auto, three_d.is_2d, three_d.is_3d) == (0, False, False, True)


# ---- Errors -----------------------------------------------------------------------------------------

def cause_of(excinfo):
    cause = excinfo.value.__cause__
    assert isinstance(excinfo.value, q.OperationError)
    assert excinfo.value.kind == "ReactionRun"
    return cause


def test_reactant_arity():
    reaction = q.parse_smirks("[C:1]>>[C:1]")
    with pytest.raises(q.OperationError) as e:
        reaction.run([mol("C"), mol("C")], q.ReactionRunParams())
    cause = cause_of(e)
    assert isinstance(cause, q.ReactionRunError)
    assert cause.kind == "ReactantArity"
    assert str(cause) == "reaction has 1 reactant templates but received 2 reactants"
    assert reaction.is_initialized()


def test_coordinate_selection_arity():
    reaction = q.parse_smirks("[C:1].[N:2]>>[C:1][N:2]")
    with pytest.raises(q.OperationError) as e:
        reaction.run([mol("C"), mol("N")],
                     q.ReactionRunParams(coordinate_selections=[q.ReactionCoordinateSelection.auto()]))
    cause = cause_of(e)
    assert cause.kind == "CoordinateSelectionArity"
    assert str(cause) == "received 1 coordinate selectors for 2 reactants"


def test_reactant_template_index():
    reaction = q.parse_smirks("[C:1].[N:2]>>[C:1][N:2]")
    with pytest.raises(q.OperationError) as e:
        mol("C").reaction_products(reaction, 5)
    cause = cause_of(e)
    assert cause.kind == "ReactantTemplateIndex"
    assert str(cause) == "reactant template 5 is outside 2 templates"


def test_failed_validation_stays_uninitialised():
    # a reaction without templates fails validation, so every run validates it again
    reaction = q.Reaction()
    for _ in range(2):
        with warnings.catch_warnings(record=True) as seen, pytest.raises(q.OperationError) as e:
            warnings.simplefilter("always")  # the same line warns on each pass
            reaction.run([], q.ReactionRunParams())
        assert str(cause_of(e)) == "reaction match requires initialized templates"
        assert str(seen[-1].message) == "initialization failed"
        assert not reaction.is_initialized()


def test_borrowed_reaction_is_refused():
    reaction = q.parse_smirks("[C:1]>>[C:1]")

    class Sneaky:
        def __index__(self):
            mol("C").reaction_products(reaction, 0)
            return 0

    with pytest.raises(RuntimeError, match="Already borrowed"):
        mol("C").reaction_products(reaction, Sneaky())


def test_string_is_not_a_reactant_list():
    reaction = q.parse_smirks("[C:1]>>[C:1]")
    with pytest.raises(TypeError):
        reaction.run("C", q.ReactionRunParams())


# ---- Corpus -----------------------------------------------------------------------------------------

CORPUS = pathlib.Path(__file__).resolve().parents[3].parent / "shared" / "data" / "chembl-47k.smi.gz"
NEUTRALISE = [
    "[C:1](=[O:2])[O-:3]>>[C:1](=[O:2])[O+0:3]",
    # the product states the hydrogen count: the reactant's explicit hydrogens are otherwise kept
    "[NX4+;H3:1]>>[N+0;H2:1]",
    "[NX4+;H2:1]>>[N+0;H1:1]",
    "[NX4+;H1:1]>>[N+0;H0:1]",
]


@needs_shared_data(not CORPUS.exists(), "corpus not present")
def test_neutralising_products_of_every_tenth_chembl_molecule_round_trip():
    reactions = [q.parse_smirks(t) for t in NEUTRALISE]
    params = q.ReactionRunParams()
    ran = applied_count = 0
    with gzip.open(CORPUS, "rt", encoding="utf-8") as f:
        for i, line in enumerate(f):
            if i % 10 or not line.strip():
                continue
            try:
                m = q.Molecule.from_smiles(line.split()[0])
            except q.SmilesError:
                continue
            for reaction in reactions:
                for products in reaction.run([m], params):
                    ran += 1
                    for p in products:
                        text = p.sanitize().to_smiles()
                        assert q.Molecule.from_smiles(text).to_smiles() == text, line
                applied = m.apply_reaction(reaction)
                if applied.changed:
                    applied_count += 1
                    text = applied.molecule.sanitize().to_smiles()
                    assert q.Molecule.from_smiles(text).to_smiles() == text, line
    assert ran > 0 and applied_count > 0


def test_missing_coordinate_selection_fails_the_product_set():
    reaction = q.parse_smirks("[C:1][Br:2]>>[C:1][I:2]")
    selection = [q.ReactionCoordinateSelection.two_d(5)]
    with pytest.raises(q.OperationError) as e:
        reaction.run([mol("CBr |(1.5,2,0;3,4,0)|")], q.ReactionRunParams(coordinate_selections=selection))
    cause = cause_of(e)
    assert cause.kind == "Product"
    assert str(cause) == "product set 0, product template 0: requested CX coordinate set TwoD { id: 5 } is unavailable"
    assert isinstance(cause.__cause__, q.ReactionProductError)
    # a reactant without conformers gives no coordinates and no error, whatever the selection
    assert len(reaction.run([mol("CBr")], q.ReactionRunParams(coordinate_selections=selection))) == 1


# ---- In-place application ---------------------------------------------------------------------------

def test_apply_turns_the_carbonyl_into_a_single_bond():
    reaction = q.parse_smirks("[C:1]=[O:2]>>[C:1]-[O:2]")
    acetone = mol("CC(C)=O")
    result = acetone.apply_reaction(reaction)
    assert result.changed
    assert result.molecule.to_smiles() == canon("CC(C)O")
    assert acetone.to_smiles() == canon("CC(C)=O")
    assert reaction.is_initialized()
    missing = mol("CCC").apply_reaction(reaction)
    assert not missing.changed
    assert missing.molecule.to_smiles() == canon("CCC")


@pytest.mark.parametrize("smirks, smiles, remove, expected", [
    # query charge: hydrogens follow from the valence afterwards
    ("[N:1]>>[N+:1]", "CN", True, "C[NH3+]"),
    # query isotope
    ("[C:1][Br:2]>>[13C:1][Br:2]", "CBr", True, "[13CH3]Br"),
    # query hydrogen count: the nitrogen keeps exactly the stated count, no implicit ones
    ("[C:1][N:2]>>[C:1][N;H0:2]", "CN", True, "C[N]"),
    # a bond of the reactant template that the product leaves out is removed; both atoms stay
    ("[C:1]-[Br:2]>>([C:1].[Br:2])", "CBr", True, "C.Br"),
    # a bond only the product holds is added
    ("([C:1].[O:2])>>[C:1][O:2]", "C.O", True, "CO"),
    # a bond both hold takes the product's order
    ("[C:1]=[C:2]>>[C:1]-[C:2]", "C=CC", True, "CCC"),
    # the unmapped matched chlorine goes in every case; the counter-ion only with removal on
    ("[C:1][Cl]>>[C:1]", "CC(C)Cl.[Na+]", True, "CCC"),
    ("[C:1][Cl]>>[C:1]", "CC(C)Cl.[Na+]", False, "CCC.[Na+]"),
    # a methyl group hanging on a deleted atom goes with it only with removal on
    ("[CH3:1][CH2]>>[C:1]", "CCC", True, "C"),
    ("[CH3:1][CH2]>>[C:1]", "CCC", False, "C.C"),
])
def test_apply_updates_atoms_bonds_and_removes_atoms(smirks, smiles, remove, expected):
    result = mol(smiles).apply_reaction_with_params(q.parse_smirks(smirks),
                                                   q.ReactionApplyParams(remove_unmatched_atoms=remove))
    assert result.changed
    assert result.molecule.to_smiles() == canon(expected)


def test_apply_keeps_stereo_groups_of_kept_atoms():
    result = mol("C[C@H](O)CCBr |o1:1|").apply_reaction(q.parse_smirks("[C:1][Br]>>[C:1]"))
    stereo_only = q.CxSmilesWriteParams(fields=q.CxSmilesFields.ENHANCED_STEREO)
    assert (result.molecule.to_cx_smiles_with_params(stereo_only)
            == mol("C[C@H](O)CC |o1:1|").to_cx_smiles_with_params(stereo_only))


@pytest.mark.parametrize("smirks, cx_smiles, expected", [
    # a data group on a deleted atom goes; the one on the hydroxyl follows its atom from 3 to 2
    ("[C:1][Cl]>>[C:1]", "ClCCO |SgD:0:P:x::::,SgD:3:Q:y::::|", "CCO |SgD:2:Q:y::::|"),
    # a stereo group whose only atom is deleted goes; the other keeps its atom
    ("[C:1][CH]([Br])[C:3]>>([C:1].[C:3])", "C[C@H](O)C[C@H](Br)CC |o1:1,&1:4|", "C[C@H](O)C.CC |o1:1|"),
    # a variable attachment loses a deleted end point and keeps the other, renumbered
    ("[C:1][Cl]>>[C:1]", "*CCCl |m:0:2.3|", "*CC |m:0:2|"),
    # and loses the attachment altogether when its only end point goes
    ("[C:1][Cl]>>[C:1]", "*CCCl |m:0:3|", "*CC"),
])
def test_apply_keeps_groups_and_end_points_consistent(smirks, cx_smiles, expected):
    result = mol(cx_smiles).apply_reaction(q.parse_smirks(smirks))
    assert result.changed
    assert result.molecule.to_cx_smiles() == mol(expected).to_cx_smiles()


def test_in_place_forms():
    m = mol("CC(C)=O")
    assert m.apply_reaction_(q.parse_smirks("[C:1]=[O:2]>>[C:1]-[O:2]")) is True
    assert m.to_smiles() == canon("CC(C)O")
    assert m.apply_reaction_with_params_(q.parse_smirks("[C:1]=[O:2]>>[C:1]-[O:2]"),
                                         q.ReactionApplyParams(remove_unmatched_atoms=False)) is False
    assert q.ReactionApplyParams().remove_unmatched_atoms


@pytest.mark.parametrize("smirks, kind, message", [
    ("[C:1].[O:2]>>[C:1][O:2]", "ApplicabilityArity",
     "only single reactant - single product reactions can be applied; found 2 reactants and 1 products"),
    ("[C:1]>>[C:1]O", "AddsProductAtom", "restricted application cannot add unmapped or new product atom 1"),
])
def test_apply_errors_leave_the_molecule(smirks, kind, message):
    m = mol("CO")
    with pytest.raises(q.OperationError) as e:
        m.apply_reaction_(q.parse_smirks(smirks))
    assert e.value.kind == "ReactionApply"
    cause = e.value.__cause__
    assert isinstance(cause, q.ReactionApplyError)
    assert cause.kind == kind
    assert str(cause) == message
    assert m.to_smiles() == canon("CO")


# Applied in place, a reaction uses the matcher's first match alone: when that one touches a
# protected atom the reaction does not apply, though the other bromine would match.
@pytest.mark.parametrize("protected, changed, expected", [
    (0, False, "BrCCBr"),  # the first match holds atom 0
    (3, True, "BrCCI"),
])
def test_apply_uses_the_first_match_alone(protected, changed, expected):
    result = mol(f"BrCCBr |atomProp:{protected}._protected.1|").apply_reaction(
        q.parse_smirks("[C:1][Br:2]>>[C:1][I:2]"))
    assert result.changed is changed
    assert result.molecule.to_smiles() == canon(expected)


# Map number 0 maps its atom when the reaction is run; applied in place only a nonzero number maps,
# so a product atom numbered 0 would be a new atom and is refused, the molecule left as it was.
@pytest.mark.parametrize("smirks, smiles, expected, product_atom", [
    ("[C:0][OH:1]>>[C:0][Cl:1]", "CCO", "CCCl", 0),
    ("[C:1][O:0]>>[C:1]=[O:0]", "CCO", "CC=O", 1),
])
def test_map_number_zero_is_mapped_when_run_and_refused_in_place(smirks, smiles, expected, product_atom):
    assert smiles_sets(run(smirks, smiles)) == [[canon(expected)]]
    m = mol(smiles)
    with pytest.raises(q.OperationError) as e:
        m.apply_reaction_(q.parse_smirks(smirks))
    cause = e.value.__cause__
    assert (cause.kind, cause.atom) == ("AddsProductAtom", product_atom)
    assert str(cause) == f"restricted application cannot add unmapped or new product atom {product_atom}"
    assert m.to_smiles() == canon(smiles)


def test_match_params_are_copied_in_and_out():
    reaction = q.parse_smirks("[C:1][OH:2]>>[C:1][Cl:2]")
    assert repr(reaction.match_params()) == repr(q.SubstructMatchParams())
    chosen = q.SubstructMatchParams(max_matches=7, use_chirality=True)
    changed = reaction.with_match_params(chosen)
    assert repr(changed.match_params()) == repr(chosen)
    assert changed.match_params() is not changed.match_params()
    assert repr(reaction.match_params()) == repr(q.SubstructMatchParams())
    assert changed.to_smirks() == reaction.to_smirks()
    initialised = reaction.with_initialized()
    assert initialised.with_match_params(chosen).is_initialized()
    with pytest.raises(TypeError):
        reaction.with_match_params(q.SmartsWriteParams())


def test_match_params_steer_the_matching():
    # With chirality on, the template's centre matches only the molecule of the same handedness.
    smirks = "[C@:1]([F:2])([Cl:3])[Br:4]>>[C:1]([F:2])([Cl:3])[I:4]"
    chiral = q.parse_smirks(smirks).with_match_params(q.SubstructMatchParams(use_chirality=True))
    plain = q.parse_smirks(smirks)
    for smiles in ("F[C@](Cl)([H])Br", "F[C@@](Cl)([H])Br"):
        assert len(plain.run([mol(smiles)], q.ReactionRunParams())) == 1
    counts = [len(chiral.run([mol(s)], q.ReactionRunParams())) for s in ("F[C@](Cl)([H])Br", "F[C@@](Cl)([H])Br")]
    assert sorted(counts) == [0, 1]
